// Inline value elements: param-of (a request field) and system (an
// environment variable or the formatted current time).
#ifndef PELM_CINLINEVALUES_H
#define PELM_CINLINEVALUES_H

#include <libxml/tree.h>

class CDocument;

class CInlineValues {
public:
    // out receives a new string owned by the caller, or null. False after
    // an error was raised (kErrOutOfMemory when out of memory).
    static bool EvaluateInline(CDocument* document, xmlNodePtr element, xmlChar** out);
    // EvaluateInline for a value that must be UTF-8: other bytes are
    // kErrBadRequestData (RaiseInvalidText) and no value.
    static bool EvaluateInlineUtf8(CDocument* document, xmlNodePtr element, xmlChar** out);
    // kErrBadRequestData for the text of an inline element, naming the request field
    // or the variable it came from.
    static void RaiseInvalidText(xmlNodePtr element);

    // How BuildContent evaluates an inline element: EvaluateInline, or a
    // stricter form of it.
    typedef bool (*InlineEvaluator)(CDocument* document, xmlNodePtr element, xmlChar** out);
    // Appends the values of a run of siblings (text and inline elements of
    // pageNs) to *text, which may be null or already hold text. False after
    // an error was raised.
    static bool BuildContent(CDocument* document, xmlNodePtr first, xmlNsPtr pageNs, xmlChar** text,
                             InlineEvaluator evaluate = EvaluateInline);
    // The local time, or with utc the time in UTC, formatted by strftime,
    // with %:z for the offset from UTC with a colon (+09:00); empty when it
    // does not fit 255 bytes; null when out of memory.
    static xmlChar* FormatNow(const xmlChar* format, bool utc = false);
    // The bytes of value with all but A-Z a-z 0-9 - . _ ~ as %XX; null when
    // out of memory.
    static xmlChar* EncodeUrl(const xmlChar* value);
};

#endif
