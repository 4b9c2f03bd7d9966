/*
 * Text helpers on top of Write, to which all of them lead. The escaping writers send each
 * unchanged run in one piece and an entity in place of each special character, so they never build
 * a copy of the text. Their input must be a terminated string, not null.
 */
#include "COutputStream.h"

#include <string.h>

int COutputStream::WriteText(const xmlChar* text)
{
    return Write(text, xmlStrlen(text));
}

int COutputStream::WriteString(const char* text)
{
    return Write(text, strlen(text));
}

// Writes the text with each quotation mark as "&quot;".
static void WriteWithQuotEntities(COutputStream* stream, const char* text)
{
    // start marks the first byte not yet written: for a"b the loop writes a and the entity, and
    // the call after it writes b.
    const char* start = text;
    for (const char* p = text; *p != '\0'; p++) {
        if (*p != '"')
            continue;
        stream->Write(start, p - start);
        stream->WriteString("&quot;");
        start = p + 1;
    }
    stream->WriteString(start);
}

// Quotation marks when possible, else apostrophes; a value with both is
// written between quotation marks with each of them as "&quot;" so that the
// output stays well-formed.
bool COutputStream::WriteQuotedValue(const xmlChar* value)
{
    const char* text = reinterpret_cast<const char*>(value);
    if (strchr(text, '"') == nullptr) {
        WriteString("\"");
        WriteString(text);
        WriteString("\"");
        return true;
    }
    if (strchr(text, '\'') == nullptr) {
        WriteString("'");
        WriteString(text);
        WriteString("'");
        return true;
    }
    WriteString("\"");
    WriteWithQuotEntities(this, text);
    WriteString("\"");
    return true;
}

// Null means that the character goes out as it is.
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
        stream->Write(start, p - start);
        stream->WriteString(escape);
        start = p + 1;
    }
    // The tail after the last entity, or the whole text when nothing was escaped.
    stream->Write(start, strlen(start));
}

// Spaces become non-breaking ones, so runs of them keep their width in a browser.
void COutputStream::WriteHtmlEscaped(const char* text)
{
    WriteEscaped(this, text, true);
}

void COutputStream::WriteMarkupEscaped(const char* text)
{
    WriteEscaped(this, text, false);
}
