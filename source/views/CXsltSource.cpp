// The stylesheet of a translate task: parsed and compiled only when the task
// runs. The parsed document carries the file's path as its URL, so the
// stylesheet's relative imports and documents resolve beside it.
#include "CXsltSource.h"

#include <libxslt/xsltutils.h>

#include "../CXmlLibs.h"

CXsltSource::CXsltSource(CInputStream* stream) : stream_(stream), stylesheet_(nullptr) {}

CXsltSource::~CXsltSource()
{
    if (stylesheet_ != nullptr)
        xsltFreeStylesheet(stylesheet_);
    delete stream_;
}

bool CXsltSource::Load()
{
    xmlDocPtr document = CXmlLibs::ParseStream(stream_, true);
    if (document == nullptr)
        return false;
    stylesheet_ = xsltParseStylesheetDoc(document);
    if (stylesheet_ == nullptr) {
        // Only a compiled stylesheet takes the document over.
        xmlFreeDoc(document);
        return false;
    }
    return true;
}
