// The source document of a translate task: parsed only when the task runs,
// as the XSLT library parses the documents it loads itself (entities
// substituted, DTD attribute defaults applied, blank text kept for the
// stylesheet's strip-space and preserve-space to decide).
#include "CXmlSource.h"

#include <libxslt/xslt.h>

#include "../CXmlLibs.h"

CXmlSource::CXmlSource(CInputStream* stream) : stream_(stream), document_(nullptr) {}

CXmlSource::~CXmlSource()
{
    xmlFreeDoc(document_);
    delete stream_;
}

bool CXmlSource::Load()
{
    document_ = CXmlLibs::ParseStream(stream_, true, XSLT_PARSE_OPTIONS);
    return document_ != nullptr;
}
