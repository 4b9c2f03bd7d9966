// The one routine through which a file becomes an XML tree.
#ifndef PELM_CXMLLIBS_H
#define PELM_CXMLLIBS_H

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "CInputStream.h"

class CXmlLibs {
public:
    // Pages and stored files: entity references kept as references, and
    // whitespace-only text that the parser judges ignorable dropped.
    static const int kPageOptions = XML_PARSE_NOBLANKS;

    // Opens, reads (push parser, with the parser options given) and closes
    // the stream. Null when the stream is null, cannot be opened (error 11
    // if reportMissing), is empty, or does not parse (the library's
    // messages). Owned by the caller.
    static xmlDocPtr ParseStream(CInputStream* stream, bool reportMissing, int options = kPageOptions);
};

#endif
