#include "page/CInlineValues.h"

#include <libxml/globals.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "base/CXmlString.h"
#include "base/CByteBuffer.h"
#include "page/CConfig.h"
#include "page/CDocument.h"
#include "errors/CErrorReporter.h"
#include "xml/Namespaces.h"
#include "page/PageVocabulary.h"
#include "errors/PageErrors.h"
#include "base/Utf8.h"

// *out receives a copy of value; false when out of memory.
static bool Copy(const xmlChar* value, xmlChar** out)
{
    *out = xmlStrdup(value);
    if (*out != nullptr)
        return true;
    RAISE_OUT_OF_MEMORY();
    return false;
}

static xmlChar* GetAttribute(xmlNodePtr element, const char* name)
{
    return xmlGetProp(element, AsXml(name));
}

// The field's value, or the element's default when the request lacks the
// field; kErrFieldMissing when it has none either.
static bool LookUpField(CDocument* document, xmlNodePtr element, const xmlChar* name, xmlChar** out)
{
    CRequest* request = document->GetRequest();
    if (request == nullptr) {
        RAISE_OUT_OF_MEMORY();
        return false;
    }
    CAnswerRecord::NoteVaries();
    const xmlChar* field = request->FindField(name);
    if (field != nullptr)
        return Copy(field, out);
    *out = GetAttribute(element, "default");
    if (*out != nullptr)
        return true;
    RaiseErrorDetail(kErrFieldMissing, "%s", AsText(name));
    return false;
}

static bool IsUnreserved(xmlChar c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// A value for a query string or a URL: every byte but the unreserved
// characters as %XX. Null when out of memory.
xmlChar* CInlineValues::EncodeUrl(const xmlChar* value)
{
    static const xmlChar kHex[] = "0123456789ABCDEF";
    size_t length = 0;
    for (const xmlChar* p = value; *p != 0; p++)
        length += IsUnreserved(*p) ? 1u : 3u;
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
    CXmlString encoding(GetAttribute(element, "encode"));
    if (encoding.IsNull())
        return true;
    if (!xmlStrEqual(encoding.Get(), AsXml("url"))) {
        RaiseMissingAttribute(element, "encode");
        xmlFree(*out);
        *out = nullptr;
        return false;
    }
    if (*out == nullptr)
        return true;
    xmlChar* encoded = CInlineValues::EncodeUrl(*out);
    xmlFree(*out);
    *out = encoded;
    if (encoded != nullptr)
        return true;
    RAISE_OUT_OF_MEMORY();
    return false;
}

static bool EvaluateParamOf(CDocument* document, xmlNodePtr element, xmlChar** out)
{
    CXmlString name(GetAttribute(element, "name"));
    if (name.IsNull()) {
        RaiseMissingAttribute(element, "name");
        return false;
    }
    return LookUpField(document, element, name.Get(), out) && ApplyEncoding(element, out);
}

static bool EvaluateSystem(CDocument* document, xmlNodePtr element, xmlChar** out)
{
    // The environment and the clock are not files.
    CAnswerRecord::NoteVaries();
    CXmlString variable(GetAttribute(element, "environment"));
    if (!variable.IsNull()) {
        CRequestContext* context = document->GetContext();
        const char* value = context != nullptr ? context->Variables().Get(variable.Text()) : nullptr;
        return value == nullptr || Copy(AsXml(value), out);
    }
    CXmlString format(GetAttribute(element, "now"));
    if (format.IsNull())
        return true;
    CXmlString utc(GetAttribute(element, "utc"));
    *out = CInlineValues::FormatNow(format.Get(), ParseFlag(utc.Get(), false));
    if (*out != nullptr)
        return true;
    RAISE_OUT_OF_MEMORY();
    return false;
}

bool CInlineValues::EvaluateInline(CDocument* document, xmlNodePtr element, xmlChar** out)
{
    *out = nullptr;
    switch (PageElementOf(element)) {
    case kPageParamOf:
        return EvaluateParamOf(document, element, out);
    case kPageSystem:
        return EvaluateSystem(document, element, out);
    default:
        return true;
    }
}

void CInlineValues::RaiseInvalidText(xmlNodePtr element)
{
    CXmlString source(GetAttribute(element, "name"));
    if (source.IsNull())
        source.Reset(GetAttribute(element, "environment"));
    const xmlChar* detail = !source.IsNull() ? source.Get() : element->name;
    RaiseErrorDetail(kErrBadRequestData, "%s", AsText(detail));
}

bool CInlineValues::EvaluateInlineUtf8(CDocument* document, xmlNodePtr element, xmlChar** out)
{
    if (!EvaluateInline(document, element, out))
        return false;
    if (IsUtf8(*out))
        return true;
    RaiseInvalidText(element);
    xmlFree(*out);
    *out = nullptr;
    return false;
}

// Grows *text (null or a string) by piece in place; false when out of memory.
static bool Append(xmlChar** text, const xmlChar* piece)
{
    size_t length = *text != nullptr ? strlen(AsText(*text)) : 0;
    size_t added = strlen(AsText(piece));
    xmlChar* grown = static_cast<xmlChar*>(xmlRealloc(*text, length + added + 1));
    if (grown == nullptr) {
        RAISE_OUT_OF_MEMORY();
        return false;
    }
    memcpy(grown + length, piece, added + 1);
    *text = grown;
    return true;
}

bool CInlineValues::BuildContent(CDocument* document, xmlNodePtr first, xmlNsPtr pageNs, xmlChar** text,
                             InlineEvaluator evaluate)
{
    for (xmlNodePtr node = first; node != nullptr; node = node->next) {
        if (node->type == XML_TEXT_NODE && node->content != nullptr && !Append(text, node->content))
            return false;
        if (node->type != XML_ELEMENT_NODE || pageNs == nullptr || node->ns != pageNs)
            continue;
        CXmlString value;
        if (!evaluate(document, node, value.Out()) || (!value.IsNull() && !Append(text, value.Get())))
            return false;
    }
    return true;
}

// The page's format is the author's to choose: it is checked by strftime
// itself, never passed to a printf-like function.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
static size_t FormatTime(char* buffer, size_t size, const char* format, const struct tm* time)
{
    return strftime(buffer, size, format, time);
}
#pragma GCC diagnostic pop

// The format with every %:z replaced by the offset, which holds no %; "%%"
// stays as it is, so "%%:z" is still the text "%:z". False when out of
// memory.
static bool WithOffset(const char* format, const struct tm* time, CByteBuffer* out)
{
    long offset = time->tm_gmtoff;
    char written[48];
    snprintf(written, sizeof written, "%c%02ld:%02ld", offset < 0 ? '-' : '+', labs(offset) / 3600,
             labs(offset) % 3600 / 60);
    for (const char* at = format; *at != '\0'; at++) {
        bool ok;
        if (at[0] == '%' && at[1] == ':' && at[2] == 'z') {
            ok = out->Append(written, strlen(written));
            at += 2;
        } else if (at[0] == '%' && at[1] == '%') {
            ok = out->Append(at, 2);
            at++;
        } else {
            ok = out->Append(at, 1);
        }
        if (!ok)
            return false;
    }
    return true;
}

xmlChar* CInlineValues::FormatNow(const xmlChar* format, bool utc)
{
    time_t now = time(nullptr);
    struct tm broken;
    char buffer[256];
    size_t length = 0;
    bool converted = (utc ? gmtime_r(&now, &broken) : localtime_r(&now, &broken)) != nullptr;
    CByteBuffer expanded;
    if (converted && !WithOffset(AsText(format), &broken, &expanded))
        return nullptr;
    if (converted)
        length = FormatTime(buffer, sizeof buffer, expanded.Text(), &broken);
    // strftime gives 0 when the text does not fit; the buffer is then undefined.
    buffer[length] = '\0';
    return xmlStrdup(AsXml(buffer));
}
