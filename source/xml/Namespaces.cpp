/*
 * Looks up which declaration of a fixed namespace URI is in scope at a node, and compares local
 * names without regard to namespace.
 */
#include "xml/Namespaces.h"

#include "base/XmlText.h"

static xmlNsPtr FindByUri(xmlNodePtr node, const char* uri)
{
    // The search starts at the nearest element: a text node asks its parent, and a null or
    // detached non-element node gives null.
    if (node == nullptr || node->type != XML_ELEMENT_NODE)
        return node != nullptr && node->parent != nullptr ? FindByUri(node->parent, uri) : nullptr;
    return xmlSearchNsByHref(node->doc, node, AsXml(uri));
}

xmlNsPtr FindPageNamespace(xmlNodePtr node)
{
    return FindByUri(node, PELM_NAMESPACE_URI);
}

xmlNsPtr FindXUpdateNamespace(xmlNodePtr node)
{
    return FindByUri(node, XUPDATE_NAMESPACE_URI);
}

bool HasName(xmlNodePtr node, const char* name)
{
    // A nameless node matches nothing, not even a null name, which xmlStrEqual alone would call
    // equal.
    return node->name != nullptr && xmlStrEqual(node->name, AsXml(name));
}
