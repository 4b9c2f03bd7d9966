/*
 * Parses quoted entity tags and looks for one in a list. Read takes a single tag and returns the
 * position after it, from which MatchList goes on to the next comma or the end.
 */
#include "answer/CEntityTag.h"

#include <string.h>

static const char* SkipBlanks(const char* text)
{
    while (*text == ' ' || *text == '\t')
        text++;
    return text;
}

// etagc: '!', '#' to '~', and bytes from 0x80 on.
static bool IsTagCharacter(unsigned char c)
{
    return c == 0x21 || (c >= 0x23 && c <= 0x7e) || c >= 0x80;
}

const char* CEntityTag::Read(const char* text, const char** opaque, size_t* length)
{
    text = SkipBlanks(text);
    if (text[0] == 'W' && text[1] == '/')
        text += 2;
    if (*text != '"')
        return nullptr;
    const char* start = ++text;
    // The terminating NUL is no tag character, so a tag without its closing quote stops there and
    // is refused below.
    while (IsTagCharacter(static_cast<unsigned char>(*text)))
        text++;
    if (*text != '"')
        return nullptr;
    *opaque = start;
    *length = static_cast<size_t>(text - start);
    return text + 1;
}

CEntityTag::Result CEntityTag::MatchList(const char* field, const char* tag)
{
    const char* tagOpaque;
    size_t tagLength;
    const char* tagEnd = Read(tag, &tagOpaque, &tagLength);
    if (tagEnd == nullptr || *SkipBlanks(tagEnd) != '\0')
        return kMalformed;
    const char* text = SkipBlanks(field);
    if (*text == '*')
        return *SkipBlanks(text + 1) == '\0' ? kMatch : kMalformed;
    bool matched = false;
    bool any = false;
    while (*text != '\0') {
        // Empty list elements are allowed: ", ," counts for nothing.
        if (*text == ',') {
            text = SkipBlanks(text + 1);
            continue;
        }
        const char* opaque;
        size_t length;
        const char* end = Read(text, &opaque, &length);
        if (end == nullptr)
            return kMalformed;
        any = true;
        // A match does not end the loop, since the rest must still parse: for the tag "a", the
        // field "a", b is malformed although its first element matches.
        matched = matched || (length == tagLength && memcmp(opaque, tagOpaque, length) == 0);
        text = SkipBlanks(end);
        // Two tags need a comma between them; a blank alone makes the field malformed.
        if (*text != ',' && *text != '\0')
            return kMalformed;
    }
    // Reached by a field that is empty or holds only commas and blanks.
    if (!any)
        return kMalformed;
    return matched ? kMatch : kNoMatch;
}
