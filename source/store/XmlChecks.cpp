/*
 * Checks whether strings can stand as XML text, names, comments, processing instructions or CDATA.
 * Null passes the content checks but fails the name checks.
 */
#include "store/XmlChecks.h"

#include <libxml/chvalid.h>
#include <libxml/tree.h>

#include "base/XmlText.h"
#include "base/Utf8.h"

bool IsXmlText(const xmlChar* text)
{
    if (text == nullptr)
        return true;
    while (*text != 0) {
        int length;
        int character = DecodeUtf8(text, &length);
        if (character < 0 || !xmlIsCharQ(character))
            return false;
        text += length;
    }
    return true;
}

// The library's name checks read UTF-8 as loosely as its other checks.
bool IsNCName(const xmlChar* name)
{
    // The 0 allows no blanks around the name.
    return name != nullptr && IsUtf8(name) && xmlValidateNCName(name, 0) == 0;
}

bool IsQName(const xmlChar* name)
{
    return name != nullptr && IsUtf8(name) && xmlValidateQName(name, 0) == 0;
}

bool IsNamespaceDeclarationName(const xmlChar* name)
{
    // Comparing 6 characters includes the colon: "xmlns:a" matches, "xmlnsa" does not.
    return xmlStrEqual(name, AsXml("xmlns")) ||
           xmlStrncmp(name, AsXml("xmlns:"), 6) == 0;
}

bool IsPITarget(const xmlChar* name)
{
    // "XML" and "Xml" are refused too, while "xml-stylesheet" passes.
    return IsNCName(name) && xmlStrcasecmp(name, AsXml("xml")) != 0;
}

static bool Holds(const xmlChar* text, const char* piece)
{
    return text != nullptr && xmlStrstr(text, AsXml(piece)) != nullptr;
}

bool IsCommentText(const xmlChar* text)
{
    int length = xmlStrlen(text);
    // A final "-" would run into the closing "-->". Null has length 0, so text is not indexed.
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
