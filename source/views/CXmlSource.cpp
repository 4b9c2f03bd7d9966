// The source document of a translate task: parsed only when the task runs.
#include "CXmlSource.h"

#include "../CXmlLibs.h"

CXmlSource::CXmlSource(CInputStream* stream) : stream_(stream), document_(nullptr) {}

CXmlSource::~CXmlSource()
{
    xmlFreeDoc(document_);
    delete stream_;
}

bool CXmlSource::Load()
{
    document_ = CXmlLibs::ParseStream(stream_, true);
    return document_ != nullptr;
}
