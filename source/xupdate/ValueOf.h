// The string value of an XPath expression over a stored XML file, read
// without taking its lock.
#ifndef PELM_VALUEOF_H
#define PELM_VALUEOF_H

#include <libxml/tree.h>

#include "../CList.h"

// href is a resolved path or null (error 24); variables is a list of
// CParameter registered as string variables, later ones winning; element
// is the page element that asks, named in error 24. A new string owned by
// the caller, or null after an error was raised.
xmlChar* ValueOf(const xmlChar* href, const CList& variables, const xmlChar* expression, xmlNodePtr element);

#endif
