// The stylesheet of a translate task, read from a file stream.
#ifndef PELM_CXSLTSOURCE_H
#define PELM_CXSLTSOURCE_H

#include "../CInputStream.h"
#include "CXsltSourceBase.h"

class CXsltSource : public CXsltSourceBase {
public:
    // Takes ownership of the unopened stream.
    explicit CXsltSource(CInputStream* stream);
    ~CXsltSource() override;

    xsltStylesheetPtr Get() const override { return stylesheet_; }
    bool Load() override;

    CXsltSource(const CXsltSource&) = delete;
    CXsltSource& operator=(const CXsltSource&) = delete;

private:
    CInputStream* stream_;
    xsltStylesheetPtr stylesheet_;
};

#endif
