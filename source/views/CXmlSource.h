// The source document of a translate task, read from a file stream, or lent
// by the process's document cache.
#ifndef PELM_CXMLSOURCE_H
#define PELM_CXMLSOURCE_H

#include "io/CInputStream.h"
#include "views/CXmlSourceBase.h"

class CDocumentCache;

class CXmlSource : public CXmlSourceBase {
public:
    // Takes ownership of the unopened stream; cache (borrowed, may be null)
    // keeps parsed documents across requests.
    explicit CXmlSource(CInputStream* stream, CDocumentCache* cache = nullptr);
    ~CXmlSource() override;

    xmlDocPtr Get() const override { return document_; }
    bool Load(bool priv) override;

    CXmlSource(const CXmlSource&) = delete;
    CXmlSource& operator=(const CXmlSource&) = delete;

private:
    // spoke: set when the parser reported anything.
    bool Parse(bool* spoke);

    CInputStream* stream_;
    CDocumentCache* cache_;
    xmlDocPtr document_;
    // document_ belongs to the cache, not to this holder.
    bool lent_;
};

#endif
