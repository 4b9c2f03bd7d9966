// The one routine through which a file becomes an XML tree.
#ifndef PELM_CXMLLIBS_H
#define PELM_CXMLLIBS_H

#include <libxml/tree.h>

#include "CInputStream.h"

class CXmlLibs {
public:
    // Opens, reads (push parser) and closes the stream. Null when the stream
    // is null, cannot be opened (error 11 if reportMissing), is empty, or
    // does not parse (the library's messages). Owned by the caller.
    // A page keeps its whitespace-only text, which the process-wide default
    // drops wherever an element has no other text yet, and the line of each
    // element, for the messages about it.
    static xmlDocPtr ParseStream(CInputStream* stream, bool reportMissing, bool isPage = false);
};

#endif
