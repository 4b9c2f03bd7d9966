/*
 * Content built during Setup is kept in content_ and handed to the connection's Update once
 * SelectTarget has found the node; a null connection makes Execute return false.
 */
#include "CXUUpdate.h"

#include <libxml/globals.h>

CXUUpdate::CXUUpdate(xmlChar* href) : select_(nullptr), href_(href), content_(nullptr)
{
}

CXUUpdate::~CXUUpdate()
{
    xmlFree(select_);
    xmlFree(href_);
    xmlFreeDoc(content_);
}

bool CXUUpdate::Setup(CDocument* document, xmlNodePtr element)
{
    return SetupContent(document, element, &select_, &content_, &href_);
}

bool CXUUpdate::Execute(CXmlDBManager* manager)
{
    CXmlDB* connection = SelectTarget(manager, href_, select_);
    return connection != nullptr && connection->Update(content_);
}
