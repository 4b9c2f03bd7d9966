// Tests that text and names can be written into a stored XML file and still
// read back as XML 1.0 with namespaces.
#ifndef PELM_XMLCHECKS_H
#define PELM_XMLCHECKS_H

#include <libxml/xmlstring.h>

// Valid UTF-8 made only of characters that XML 1.0 allows. Null is empty.
bool IsXmlText(const xmlChar* text);
// A name without a colon.
bool IsNCName(const xmlChar* name);
// A name with at most one colon, between two non-empty parts.
bool IsQName(const xmlChar* name);
// "xmlns" or "xmlns:" followed by anything: the name of a namespace
// declaration, which no action may create as an attribute or by a rename.
bool IsNamespaceDeclarationName(const xmlChar* name);
// A processing-instruction target: a name without a colon other than "xml".
bool IsPITarget(const xmlChar* name);
// Text that fits in a comment: no "--", not ending with "-".
bool IsCommentText(const xmlChar* text);
// Text that fits in a processing instruction: no "?>".
bool IsPIText(const xmlChar* text);
// Text that fits in a CDATA section: no "]]>".
bool IsCDataText(const xmlChar* text);

#endif
