/*
 * Turns text into calls of the subclass's Write. The escaping writers pass each run of plain bytes
 * on in one piece and send an entity in place of the byte that ended it. The two public escapers
 * share one loop and differ only in whether a space is escaped.
 */
#include "io/COutputStream.h"

#include <string.h>

#include "base/XmlText.h"

int COutputStream::WriteText(const xmlChar* text)
{
    return Write(text, static_cast<size_t>(xmlStrlen(text)));
}

int COutputStream::WriteString(const char* text)
{
    return Write(text, strlen(text));
}

// Quotation marks around the value and "&quot;" for each one inside, so
// that the value cannot end early whatever it holds.
void COutputStream::WriteQuotedValue(const xmlChar* value)
{
    const char* text = AsText(value);
    WriteString("\"");
    const char* start = text;
    for (const char* p = text; *p != '\0'; p++) {
        if (*p != '"')
            continue;
        // For a"b this writes a, then the entity, and start moves on to b; two quotes in a row
        // give a Write of length 0 between them.
        Write(start, static_cast<size_t>(p - start));
        WriteString("&quot;");
        start = p + 1;
    }
    WriteString(start);
    WriteString("\"");
}

// Null means the byte goes out as it is. The bytes of a multi-byte UTF-8 character all end there,
// so such characters pass whole.
static const char* HtmlEscape(char c, bool escapeSpace)
{
    switch (c) {
    case ' ':
        return escapeSpace ? "&nbsp;" : nullptr;
    case '"':
        return "&quot;";
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    default:
        return nullptr;
    }
}

static void WriteEscaped(COutputStream* stream, const char* text, bool escapeSpace)
{
    const char* start = text;
    for (const char* p = text; *p != '\0'; p++) {
        const char* escape = HtmlEscape(*p, escapeSpace);
        if (escape == nullptr)
            continue;
        stream->Write(start, static_cast<size_t>(p - start));
        stream->WriteString(escape);
        start = p + 1;
    }
    stream->Write(start, strlen(start));
}

void COutputStream::WriteHtmlEscaped(const char* text)
{
    WriteEscaped(this, text, true);
}

void COutputStream::WriteMarkupEscaped(const char* text)
{
    WriteEscaped(this, text, false);
}
