// Inline value elements: param-of (a request field) and system (an
// environment variable or the formatted current time).
#ifndef PELM_CPELMLIBS_H
#define PELM_CPELMLIBS_H

#include <libxml/tree.h>

class CDocument;

class CPelmLibs {
public:
    // out receives a new string owned by the caller, or null.
    static bool EvaluateInline(CDocument* document, xmlNodePtr element, xmlChar** out);
    // Appends the values of a run of siblings (text and inline elements of
    // pageNs) to *text, which may be null or already hold text.
    static bool BuildContent(CDocument* document, xmlNodePtr first, xmlNsPtr pageNs, xmlChar** text);
    // The local time formatted by strftime; empty when it does not fit 255 bytes.
    static xmlChar* FormatNow(const xmlChar* format);
    // The bytes of value with all but A-Z a-z 0-9 - . _ ~ as %XX; null when
    // out of memory.
    static xmlChar* EncodeUrl(const xmlChar* value);
};

#endif
