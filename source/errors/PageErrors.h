// Errors about a node of a page: the detail ends with the page file and the
// line of the node, so that the author can find what to mend.
#ifndef PELM_PAGEERRORS_H
#define PELM_PAGEERRORS_H

#include <libxml/tree.h>

#include "errors/ErrorTable.h"

// code with the detail "TEXT at FILE:LINE".
void RaiseAtNode(EError code, xmlNodePtr node, const char* text);
// kErrBadAttribute for a required attribute that is missing:
// "ELEMENT::ATTRIBUTE at FILE:LINE".
void RaiseMissingAttribute(xmlNodePtr element, const char* attribute);
// kErrBadElement for a node that has no place where it stands, by its name.
void RaiseMisplacedNode(xmlNodePtr node);

#endif
