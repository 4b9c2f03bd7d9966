/*
 * Turns inline elements of a page into strings. BuildContent walks a run of siblings and passes
 * the page's own elements to EvaluateInline, which takes the value from the request, the
 * environment or the clock. Each value is a libxml2 string that passes to the caller, who releases
 * it with xmlFree. A false result stops the walk and means that an error was raised.
 */
#include "CPelmLibs.h"

#include <libxml/globals.h>
#include <stdlib.h>
#include <time.h>

#include "CDocument.h"
#include "CErrorReporter.h"
#include "Namespaces.h"
#include "PageErrors.h"

static xmlChar* GetAttribute(xmlNodePtr element, const char* name)
{
    return xmlGetProp(element, reinterpret_cast<const xmlChar*>(name));
}

// The field's value, or the element's default when the request lacks the
// field; error 30 when it has none either.
static bool LookUpField(CDocument* document, xmlNodePtr element, const xmlChar* name, xmlChar** out)
{
    CRequest* request = document->GetRequest();
    if (request == nullptr) {
        RAISE_OUT_OF_MEMORY();
        return false;
    }
    const xmlChar* field = request->FindField(name);
    // Only a null result leads to the default: a field that is present but empty keeps its empty
    // value. The copy gives the caller a string to free, as the attribute lookup below does.
    if (field != nullptr) {
        *out = xmlStrdup(field);
        return true;
    }
    *out = GetAttribute(element, "default");
    if (*out != nullptr)
        return true;
    RaiseErrorDetail(30, "%s", reinterpret_cast<const char*>(name));
    return false;
}

static bool IsUnreserved(xmlChar c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// A value for a query string or a URL: every byte but the unreserved
// characters as %XX. Null when out of memory.
xmlChar* CPelmLibs::EncodeUrl(const xmlChar* value)
{
    static const char kHex[] = "0123456789ABCDEF";
    // The first pass counts the exact size, so the second can write without checks: "a b" needs 1
    // + 3 + 1 bytes plus the terminator and becomes a%20b. Both passes must use the same test.
    size_t length = 0;
    for (const xmlChar* p = value; *p != 0; p++)
        length += IsUnreserved(*p) ? 1 : 3;
    xmlChar* encoded = static_cast<xmlChar*>(xmlMalloc(length + 1));
    if (encoded == nullptr)
        return nullptr;
    xmlChar* out = encoded;
    for (const xmlChar* p = value; *p != 0; p++) {
        if (IsUnreserved(*p)) {
            *out++ = *p;
            continue;
        }
        *out++ = '%';
        *out++ = kHex[*p >> 4];
        *out++ = kHex[*p & 0x0F];
    }
    *out = 0;
    return encoded;
}

// encode="url" percent-encodes the value; no other encoding is known.
static bool ApplyEncoding(xmlNodePtr element, xmlChar** out)
{
    xmlChar* encoding = GetAttribute(element, "encode");
    if (encoding == nullptr)
        return true;
    bool known = xmlStrEqual(encoding, reinterpret_cast<const xmlChar*>("url"));
    xmlFree(encoding);
    if (!known) {
        // An unknown encoding is reported like an absent attribute, even when there is no value to
        // encode. The value is freed and cleared so that a failure leaves the caller nothing to
        // release.
        RaiseMissingAttribute(element, "encode");
        xmlFree(*out);
        *out = nullptr;
        return false;
    }
    if (*out == nullptr)
        return true;
    xmlChar* encoded = CPelmLibs::EncodeUrl(*out);
    xmlFree(*out);
    *out = encoded;
    if (encoded != nullptr)
        return true;
    RAISE_OUT_OF_MEMORY();
    return false;
}

static bool EvaluateParamOf(CDocument* document, xmlNodePtr element, xmlChar** out)
{
    xmlChar* name = GetAttribute(element, "name");
    if (name == nullptr) {
        RaiseMissingAttribute(element, "name");
        return false;
    }
    bool found = LookUpField(document, element, name, out);
    xmlFree(name);
    // The encoding applies to a default value just as to a field of the request.
    return found && ApplyEncoding(element, out);
}

static void EvaluateSystem(xmlNodePtr element, xmlChar** out)
{
    // The environment attribute wins over now when both are present. An unset variable leaves the
    // value null, which is no error.
    xmlChar* variable = xmlGetProp(element, reinterpret_cast<const xmlChar*>("environment"));
    if (variable != nullptr) {
        const char* value = getenv(reinterpret_cast<const char*>(variable));
        if (value != nullptr)
            *out = xmlStrdup(reinterpret_cast<const xmlChar*>(value));
        xmlFree(variable);
        return;
    }
    xmlChar* format = xmlGetProp(element, reinterpret_cast<const xmlChar*>("now"));
    if (format == nullptr)
        return;
    *out = CPelmLibs::FormatNow(format);
    xmlFree(format);
}

// Only param-of can fail. A system element without a value, or an element of another name, gives
// true with a null value, so callers must test both results.
bool CPelmLibs::EvaluateInline(CDocument* document, xmlNodePtr element, xmlChar** out)
{
    *out = nullptr;
    if (HasName(element, "param-of"))
        return EvaluateParamOf(document, element, out);
    if (HasName(element, "system"))
        EvaluateSystem(element, out);
    return true;
}

// xmlStrcat may move the text when it grows, so its result has to replace the old pointer.
static void AppendText(xmlChar** text, const xmlChar* piece)
{
    *text = *text == nullptr ? xmlStrdup(piece) : xmlStrcat(*text, piece);
}

bool CPelmLibs::BuildContent(CDocument* document, xmlNodePtr first, xmlNsPtr pageNs, xmlChar** text)
{
    for (xmlNodePtr node = first; node != nullptr; node = node->next) {
        // Namespaces are compared by pointer, so an element counts only when it refers to the very
        // declaration passed in. Other elements, comments and CDATA sections add nothing.
        if (node->type == XML_ELEMENT_NODE && pageNs != nullptr && node->ns == pageNs) {
            xmlChar* value = nullptr;
            // Pieces appended before the failure stay in the text, which the caller still has to
            // free.
            if (!EvaluateInline(document, node, &value))
                return false;
            if (value != nullptr)
                AppendText(text, value);
            xmlFree(value);
            continue;
        }
        if (node->type == XML_TEXT_NODE && node->content != nullptr)
            AppendText(text, node->content);
    }
    return true;
}

xmlChar* CPelmLibs::FormatNow(const xmlChar* format)
{
    time_t now = time(nullptr);
    struct tm local;
    char buffer[256];
    size_t length = 0;
    // When the local time cannot be had, length stays 0 and the result is an empty string.
    if (localtime_r(&now, &local) != nullptr)
        length = strftime(buffer, sizeof buffer, reinterpret_cast<const char*>(format), &local);
    // strftime gives 0 when the text does not fit; the buffer is then undefined.
    buffer[length] = '\0';
    return xmlStrdup(reinterpret_cast<const xmlChar*>(buffer));
}
