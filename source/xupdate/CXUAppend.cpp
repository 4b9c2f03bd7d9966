#include "CXUAppend.h"

#include <libxml/globals.h>

CXUAppend::CXUAppend(xmlChar* href) : select_(nullptr), child_(nullptr), href_(href), content_(nullptr) {}

CXUAppend::~CXUAppend()
{
    xmlFree(select_);
    xmlFree(child_);
    xmlFree(href_);
    xmlFreeDoc(content_);
}

bool CXUAppend::Setup(CDocument* document, xmlNodePtr element)
{
    child_ = xmlGetProp(element, reinterpret_cast<const xmlChar*>("child"));
    return SetupContent(document, element, &select_, &content_, &href_);
}

bool CXUAppend::Execute(CXmlDBManager* manager)
{
    CXmlDB* connection = SelectTarget(manager, href_, select_);
    return connection != nullptr && connection->Append(content_, child_);
}
