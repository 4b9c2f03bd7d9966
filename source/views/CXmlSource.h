// The source document of a translate task, read from a file stream.
#ifndef PELM_CXMLSOURCE_H
#define PELM_CXMLSOURCE_H

#include "../CInputStream.h"
#include "CXmlSourceBase.h"

class CXmlSource : public CXmlSourceBase {
public:
    // Takes ownership of the unopened stream.
    explicit CXmlSource(CInputStream* stream);
    ~CXmlSource() override;

    xmlDocPtr Get() const override { return document_; }
    bool Load() override;

    CXmlSource(const CXmlSource&) = delete;
    CXmlSource& operator=(const CXmlSource&) = delete;

private:
    CInputStream* stream_;
    xmlDocPtr document_;
};

#endif
