/*
 * Setup works out the new name from the built content and checks it, so Execute has only to select
 * the node and rename it.
 */
#include "xupdate/CXURename.h"

#include <libxml/globals.h>

#include "errors/CErrorReporter.h"
#include "errors/PageErrors.h"
#include "store/XmlChecks.h"
#include "xml/XmlHolders.h"

CXURename::CXURename(xmlChar* href) : select_(nullptr), href_(href), name_(nullptr) {}

CXURename::~CXURename()
{
    xmlFree(select_);
    xmlFree(href_);
    xmlFree(name_);
}

bool CXURename::Setup(CDocument* document, xmlNodePtr element)
{
    select_ = SelectAttribute(element);
    if (select_ == nullptr)
        return false;
    CXmlDoc content(BuildContentDocument(document, element, connections_, variables_, &href_));
    // Only the first top node supplies the name, with the text of its descendants; without content
    // name_ stays null.
    if (!content.IsNull())
        name_ = xmlNodeGetContent(content.Get()->children);
    if (href_ == nullptr) {
        RaiseAtNode(kErrNoConnect, element, "rename");
        return false;
    }
    // The node keeps its namespace, so the new name is a local name.
    if (!IsNCName(name_) || IsNamespaceDeclarationName(name_)) {
        // An NCName has no colon: "title" passes this part of the check, while "a:title" ends the
        // setup here.
        RaiseAtNode(kErrNoNewName, element, "rename");
        return false;
    }
    return true;
}

bool CXURename::Execute(CCommandConnections* connections)
{
    CDocumentEditor* editor = SelectTarget(connections, href_, select_);
    return editor != nullptr && editor->Rename(name_);
}
