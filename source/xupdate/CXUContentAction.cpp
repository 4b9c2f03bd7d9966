#include "xupdate/CXUContentAction.h"

#include <libxml/globals.h>

CXUContentAction::CXUContentAction(xmlChar* href, Operation operation)
    : operation_(operation), select_(nullptr), href_(href), content_(nullptr)
{
}

CXUContentAction::~CXUContentAction()
{
    xmlFree(select_);
    xmlFree(href_);
    xmlFreeDoc(content_);
}

bool CXUContentAction::Setup(CDocument* document, xmlNodePtr element)
{
    return SetupContent(document, element, &select_, &content_, &href_);
}

bool CXUContentAction::Execute(CXmlDBManager* manager)
{
    CXmlDB* connection = SelectTarget(manager, href_, select_);
    return connection != nullptr && (connection->*operation_)(content_);
}
