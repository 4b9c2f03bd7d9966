// What the value of a Status header line must look like, for a value that a
// page computes.
#ifndef PELM_STATUSVALUE_H
#define PELM_STATUSVALUE_H

#include <libxml/xmlstring.h>

// Three digits, one blank and a reason phrase: at least one visible
// character, and no control characters (tab aside).
bool IsStatusValue(const xmlChar* value);

#endif
