/*
 * Setup prepares selection, content and file name, and Execute inserts that content after the node
 * selected through the connection; content_ stays with the action until its destructor.
 */
#include "CXUInsertAfter.h"

#include <libxml/globals.h>

CXUInsertAfter::CXUInsertAfter(xmlChar* href) : select_(nullptr), href_(href), content_(nullptr)
{
}

CXUInsertAfter::~CXUInsertAfter()
{
    xmlFree(select_);
    xmlFree(href_);
    xmlFreeDoc(content_);
}

bool CXUInsertAfter::Setup(CDocument* document, xmlNodePtr element)
{
    return SetupContent(document, element, &select_, &content_, &href_);
}

bool CXUInsertAfter::Execute(CXmlDBManager* manager)
{
    CXmlDB* connection = SelectTarget(manager, href_, select_);
    return connection != nullptr && connection->InsertAfter(content_);
}
