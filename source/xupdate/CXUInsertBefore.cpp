/*
 * Setup must succeed first, because Execute only resolves the stored selection and passes the
 * already built content to the connection, which inserts it before the selected node.
 */
#include "CXUInsertBefore.h"

#include <libxml/globals.h>

CXUInsertBefore::CXUInsertBefore(xmlChar* href) : select_(nullptr), href_(href), content_(nullptr)
{
}

CXUInsertBefore::~CXUInsertBefore()
{
    xmlFree(select_);
    xmlFree(href_);
    xmlFreeDoc(content_);
}

bool CXUInsertBefore::Setup(CDocument* document, xmlNodePtr element)
{
    return SetupContent(document, element, &select_, &content_, &href_);
}

bool CXUInsertBefore::Execute(CXmlDBManager* manager)
{
    CXmlDB* connection = SelectTarget(manager, href_, select_);
    return connection != nullptr && connection->InsertBefore(content_);
}
