// The namespace URIs that mark page elements and XUpdate instructions.
#ifndef PELM_NAMESPACES_H
#define PELM_NAMESPACES_H

#include <libxml/tree.h>

#define PELM_NAMESPACE_URI "urn:norvane:pelm"
#define XUPDATE_NAMESPACE_URI "http://www.xmldb.org/xupdate"

// The declaration of the page namespace in scope at node, or null.
xmlNsPtr FindPageNamespace(xmlNodePtr node);
// The declaration of the XUpdate namespace in scope at node, or null.
xmlNsPtr FindXUpdateNamespace(xmlNodePtr node);

// True when the node's local name is exactly name.
bool HasName(xmlNodePtr node, const char* name);

#endif
