// The stylesheet of a translate task: parsed and compiled only when the task
// runs, or taken from the active stylesheet cache while its files are
// unchanged. It is parsed as the XSLT library parses its imports and
// includes. The parsed document carries the file's path as its URL, so the
// stylesheet's relative imports and documents resolve beside it.
#include "CXsltSource.h"

#include <libxslt/xslt.h>
#include <libxslt/xsltutils.h>
#include <time.h>

#include "../CErrorReporter.h"
#include "../CXmlLibs.h"
#include "CExsltModules.h"
#include "CStylesheetCache.h"

CXsltSource::CXsltSource(CInputStream* stream, CStylesheetCache* cache)
    : stream_(stream), cache_(cache), stylesheet_(nullptr), compiled_(nullptr)
{
}

CXsltSource::~CXsltSource()
{
    if (compiled_ != nullptr)
        compiled_->Release();
    else if (stylesheet_ != nullptr)
        xsltFreeStylesheet(stylesheet_);
    delete stream_;
}

bool CXsltSource::Load()
{
    if (cache_ == nullptr)
        return Compile();
    compiled_ = cache_->Find(stream_->GetPath());
    if (compiled_ != nullptr) {
        stylesheet_ = compiled_->Get();
        return true;
    }
    time_t start = time(nullptr);
    unsigned long raised = RaisedCount();
    if (!Compile())
        return false;
    // A compile that raised messages is done again each time, so that every
    // request that fails shows them.
    if (RaisedCount() == raised)
        compiled_ = cache_->Store(stream_->GetPath(), stylesheet_, start);
    return true;
}

bool CXsltSource::Compile()
{
    xmlDocPtr document = CXmlLibs::ParseStream(stream_, true, XSLT_PARSE_OPTIONS);
    if (document == nullptr)
        return false;
    CExsltModules::RegisterFor(document);
    stylesheet_ = xsltParseStylesheetDoc(document);
    if (stylesheet_ == nullptr) {
        // Only a compiled stylesheet takes the document over.
        xmlFreeDoc(document);
        return false;
    }
    // The library counts some errors (a recursive attribute set) and still
    // gives a stylesheet; its messages are already reported, and such a
    // stylesheet is refused.
    if (stylesheet_->errors != 0) {
        xsltFreeStylesheet(stylesheet_);
        stylesheet_ = nullptr;
        return false;
    }
    return true;
}
