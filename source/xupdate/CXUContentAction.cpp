/*
 * Setup builds the content once, and Execute applies the stored member pointer to the editor that
 * SelectTarget returns, so one class serves several placements.
 */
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

bool CXUContentAction::Execute(CCommandConnections* connections)
{
    CDocumentEditor* editor = SelectTarget(connections, href_, select_);
    // A null editor ends the action with false before the pointer is used.
    return editor != nullptr && (editor->*operation_)(content_);
}
