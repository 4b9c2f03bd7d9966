// The source document of a translate task: parsed only when the task runs,
// as the XSLT library parses the documents it loads itself (entities
// substituted, DTD attribute defaults applied, blank text kept for the
// stylesheet's strip-space and preserve-space to decide). With a document
// cache, a document already parsed from the file as it is now is lent
// instead; a transform that would change it gets a copy of its own.
#include "views/CXmlSource.h"

#include <libxslt/xslt.h>

#include "base/XmlText.h"
#include "errors/CErrorReporter.h"
#include "xml/CXmlLibs.h"
#include "views/CDocumentCache.h"

CXmlSource::CXmlSource(CInputStream* stream, CDocumentCache* cache)
    : stream_(stream), cache_(cache), document_(nullptr), lent_(false)
{
}

CXmlSource::~CXmlSource()
{
    if (!lent_)
        xmlFreeDoc(document_);
    delete stream_;
}

bool CXmlSource::Parse(bool* spoke)
{
    CXmlLibs::EParsed outcome = CXmlLibs::kParsedClean;
    document_ = CXmlLibs::ParseStream(stream_, true, XSLT_PARSE_OPTIONS, &outcome);
    *spoke = outcome == CXmlLibs::kParsedWithMessages;
    return document_ != nullptr;
}

bool CXmlSource::Load(bool priv)
{
    bool spoke = false;
    if (cache_ == nullptr)
        return Parse(&spoke);
    const char* path = AsText(stream_->GetPath());
    CFileIdentity identity;
    xmlDocPtr kept = cache_->Find(path, XSLT_PARSE_OPTIONS, &identity);
    if (kept == nullptr) {
        CFileReadLog read;
        read.Begin();
        size_t before = CDocumentCache::HeapInUse();
        bool parsed = Parse(&spoke);
        size_t after = CDocumentCache::HeapInUse();
        read.End();
        if (!parsed)
            return false;
        // A parse that raised messages is done again each time, so that
        // every request shows them.
        if (spoke ||
            !cache_->Keep(path, XSLT_PARSE_OPTIONS, identity, document_, after > before ? after - before : 0, read))
            return true;
        kept = document_;
    }
    if (!priv) {
        document_ = kept;
        lent_ = true;
        return true;
    }
    document_ = xmlCopyDoc(kept, 1);
    lent_ = false;
    if (document_ == nullptr)
        RAISE_OUT_OF_MEMORY();
    return document_ != nullptr;
}
