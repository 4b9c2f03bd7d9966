/*
 * Setup settles the selection and the stored file, and Execute removes what SelectTarget finds
 * there.
 */
#include "xupdate/CXURemove.h"

#include <libxml/globals.h>

#include "errors/CErrorReporter.h"
#include "errors/PageErrors.h"

CXURemove::CXURemove(xmlChar* href) : select_(nullptr), href_(href) {}

CXURemove::~CXURemove()
{
    xmlFree(select_);
    xmlFree(href_);
}

bool CXURemove::Setup(CDocument* document, xmlNodePtr element)
{
    select_ = SelectAttribute(element);
    if (select_ == nullptr)
        return false;
    // The content matters only for the connect directives in it.
    xmlFreeDoc(BuildContentDocument(document, element, connections_, variables_, &href_));
    // Checked only now because a connect in the content may have set href_; an action made with a
    // null href is still valid if its content names a file.
    if (href_ == nullptr) {
        RaiseAtNode(kErrNoConnect, element, "remove");
        return false;
    }
    return true;
}

bool CXURemove::Execute(CCommandConnections* connections)
{
    CDocumentEditor* editor = SelectTarget(connections, href_, select_);
    return editor != nullptr && editor->Remove();
}
