// The one routine through which a file becomes an XML tree.
#ifndef PELM_CXMLLIBS_H
#define PELM_CXMLLIBS_H

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "io/CInputStream.h"

class CXmlLibs {
public:
    // Pages: entity references kept as references, and whitespace-only
    // text kept, since in a template or a value it is content.
    static const int kPageOptions = 0;
    // Stored files: entity references kept as references, and
    // whitespace-only text that the parser judges ignorable dropped.
    static const int kStoredOptions = XML_PARSE_NOBLANKS;

    // What a parse came to, for callers that must tell an empty file from
    // one that failed, or a clean parse from one the library spoke about.
    enum EParsed { kParsedClean, kParsedWithMessages, kParsedEmpty, kParseFailed };

    // Opens, reads (push parser, with the parser options given) and closes
    // the stream. Null when the stream is null, cannot be opened (a missing
    // or busy file raised if reportMissing), is empty (nothing raised), or
    // does not parse (the library's messages). Owned by the caller. outcome,
    // when given, receives which of these it was.
    static xmlDocPtr ParseStream(CInputStream* stream, bool reportMissing, int options = kStoredOptions,
                                 EParsed* outcome = nullptr);
    // Whether ParseStream with the stored-file options would give a
    // document for the stream; the same parse, but only the document type is
    // built, as references to its entities need it. The library's messages
    // are raised.
    static bool ParsesWhole(CInputStream* stream);
};

#endif
