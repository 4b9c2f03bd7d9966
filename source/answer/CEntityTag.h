// Entity tags as HTTP writes them ([W/]"opaque") and the If-None-Match
// field that lists them: "*", or tags separated by commas and blanks.
// Comparison is the weak one: two tags match when their opaque parts are
// the same, whether or not either is marked weak.
#ifndef PELM_CENTITYTAG_H
#define PELM_CENTITYTAG_H

#include <stddef.h>

class CEntityTag {
public:
    enum Result { kMalformed, kNoMatch, kMatch };

    // Whether the If-None-Match value field names tag (itself a whole
    // entity tag); kMalformed when field does not parse, or tag does not.
    static Result MatchList(const char* field, const char* tag);

    // Reads one entity tag at text (after blanks): its opaque part's start
    // and length; the end of the tag, or null when there is none there.
    static const char* Read(const char* text, const char** opaque, size_t* length);
};

#endif
