/*
 * Tests whether strings may stand in XML as text, names, comments, processing instructions or
 * CDATA. Null passes the text tests and fails the name tests.
 */
#include "XmlChecks.h"

#include <libxml/chvalid.h>
#include <libxml/tree.h>

bool IsXmlText(const xmlChar* text)
{
    if (text == nullptr)
        return true;
    while (*text != 0) {
        // Goes in as the bytes that may be read and comes back as the character's length, so it is
        // reset each round.
        int length = 4;
        int character = xmlGetUTF8Char(text, &length);
        if (character < 0 || !xmlIsCharQ(character))
            return false;
        text += length;
    }
    return true;
}

bool IsNCName(const xmlChar* name)
{
    return name != nullptr && xmlValidateNCName(name, 0) == 0;
}

bool IsQName(const xmlChar* name)
{
    return name != nullptr && xmlValidateQName(name, 0) == 0;
}

bool IsPITarget(const xmlChar* name)
{
    // Refuses "xml" in any case, but "xml-stylesheet" passes.
    return IsNCName(name) && xmlStrcasecmp(name, reinterpret_cast<const xmlChar*>("xml")) != 0;
}

static bool Holds(const xmlChar* text, const char* piece)
{
    return text != nullptr && xmlStrstr(text, reinterpret_cast<const xmlChar*>(piece)) != nullptr;
}

bool IsCommentText(const xmlChar* text)
{
    int length = xmlStrlen(text);
    // "a-" is refused because the closing mark would make it "a--->"; the length test keeps empty
    // text from being indexed at -1.
    return !Holds(text, "--") && (length == 0 || text[length - 1] != '-');
}

bool IsPIText(const xmlChar* text)
{
    return !Holds(text, "?>");
}

bool IsCDataText(const xmlChar* text)
{
    return !Holds(text, "]]>");
}
