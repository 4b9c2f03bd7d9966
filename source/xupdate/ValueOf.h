// The string value of an XPath expression over a stored XML file, read
// without taking its lock.
#ifndef PELM_VALUEOF_H
#define PELM_VALUEOF_H

#include <libxml/xmlstring.h>

#include "../CList.h"

// href is a resolved path or null (error 24); variables is a list of
// CParameter registered as string variables, later ones winning; the
// expression may use the prefixes of namespaces (CParameter: prefix, URI).
// A new string owned by the caller, or null after an error was raised.
xmlChar* ValueOf(const xmlChar* href, const CList& variables, const CList& namespaces, const xmlChar* expression);

#endif
