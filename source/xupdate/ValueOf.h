// The string value of an XPath expression over a stored XML file, read
// through the command's connections: the file is held from this
// first read on, so no other request changes it before the command's
// actions have run.
#ifndef PELM_VALUEOF_H
#define PELM_VALUEOF_H

#include <libxml/tree.h>

#include "base/CList.h"

class CCommandConnections;

// href is a resolved path or null (kErrNoConnect); variables is a list of
// CParameter registered as string variables, later ones winning; the
// expression may use the prefixes of namespaces (CParameter: prefix, URI);
// element is the page element that asks, named in kErrNoConnect. A new string
// owned by the caller, or null after an error was raised.
xmlChar* ValueOf(CCommandConnections* connections, const xmlChar* href, const CList& variables, const CList& namespaces,
                 const xmlChar* expression, xmlNodePtr element);

#endif
