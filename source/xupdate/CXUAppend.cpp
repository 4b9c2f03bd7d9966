/*
 * Builds the content and a holder for top-level attributes in Setup, then passes both to the
 * selected target's editor in Execute.
 */
#include "xupdate/CXUAppend.h"

#include <libxml/globals.h>

#include "base/XmlText.h"
#include "errors/CErrorReporter.h"

CXUAppend::CXUAppend(xmlChar* href)
    : select_(nullptr), child_(nullptr), href_(href), content_(nullptr), attributes_(nullptr)
{
}

CXUAppend::~CXUAppend()
{
    // After a failed Setup some of these are still null, which the libxml2 free functions accept.
    xmlFree(select_);
    xmlFree(child_);
    xmlFree(href_);
    xmlFreeDoc(content_);
    xmlFreeNode(attributes_);
}

bool CXUAppend::Setup(CDocument* document, xmlNodePtr element)
{
    // Optional: without the attribute child_ stays null and reaches Append that way.
    child_ = xmlGetProp(element, AsXml("child"));
    attributes_ = xmlNewNode(nullptr, AsXml("attributes"));
    if (attributes_ == nullptr) {
        RAISE_OUT_OF_MEMORY();
        return false;
    }
    return SetupContent(document, element, &select_, &content_, &href_, attributes_);
}

bool CXUAppend::Execute(CCommandConnections* connections)
{
    CDocumentEditor* editor = SelectTarget(connections, href_, select_);
    return editor != nullptr && editor->Append(content_, child_, attributes_);
}
