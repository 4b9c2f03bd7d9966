// Request parsing: the user agent, the query string and a url-encoded form
// body read from the request's input in passes of one fixed buffer. Each
// source's fields are stored as they arrive and converted to UTF-8 once it
// is complete; the body's size and the number of fields are limited.
#include "CRequest.h"

#include <libxml/globals.h>
#include <new>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "CDeadline.h"
#include "CErrorReporter.h"
#include "CStandardInput.h"
#include "Encoding.h"

// One pair of a form body, in its encoded form, must fit in the buffer.
static const size_t kBodyBufferSize = 1024;
static const char kFormContentType[] = "application/x-www-form-urlencoded";

static const xmlChar* AsXml(const char* text)
{
    return reinterpret_cast<const xmlChar*>(text);
}

// 0 to 15 for a hex digit of either case, -1 for anything else.
static int HexDigitValue(char character)
{
    if (character >= '0' && character <= '9')
        return character - '0';
    if (character >= 'A' && character <= 'F')
        return character - 'A' + 10;
    if (character >= 'a' && character <= 'f')
        return character - 'a' + 10;
    return -1;
}

// The byte that the escape at text ('%') stands for, or -1 when two hex
// digits do not follow. Stops at the terminator.
static int EscapedByte(const char* text)
{
    int high = HexDigitValue(text[1]);
    if (high < 0)
        return -1;
    int low = HexDigitValue(text[2]);
    if (low < 0)
        return -1;
    return high * 16 + low;
}

// Decodes in place; a decoded byte 0 ends the text.
static void UrlDecode(char* text)
{
    const char* in = text;
    char* out = text;
    while (*in != '\0') {
        int escaped = *in == '%' ? EscapedByte(in) : -1;
        if (escaped == 0)
            break;
        if (escaped > 0) {
            *out++ = static_cast<char>(escaped);
            in += 3;
            continue;
        }
        *out++ = *in == '+' ? ' ' : *in;
        in++;
    }
    *out = '\0';
}

static bool IsBlank(char character)
{
    return character == ' ' || character == '\t';
}

// The charset parameter of a content type's parameters (from the first
// semicolon on): *label and *length receive its value, quotes removed.
static void FindCharset(const char* parameters, const char** label, size_t* length)
{
    static const char kName[] = "charset";
    const char* at = parameters;
    while (*at == ';') {
        at++;
        while (IsBlank(*at))
            at++;
        size_t nameLength = strcspn(at, "=;");
        bool isCharset = nameLength == sizeof kName - 1 && strncasecmp(at, kName, nameLength) == 0;
        at += nameLength;
        if (*at != '=')
            continue;
        at++;
        bool quoted = *at == '"';
        const char* value = quoted ? at + 1 : at;
        size_t valueLength = strcspn(value, quoted ? "\"" : ";");
        if (isCharset) {
            *label = value;
            *length = valueLength;
            return;
        }
        at = value + valueLength;
        if (quoted && *at == '"')
            at++;
        at += strcspn(at, ";");
    }
}

// True when the content type is the form's media type, in any letter case,
// with parameters or without. *named tells whether a charset parameter names
// one of the encodings the program knows, and *encoding which.
static bool IsFormType(const char* type, bool* named, xmlCharEncoding* encoding)
{
    *named = false;
    if (type == nullptr)
        return false;
    while (IsBlank(*type))
        type++;
    size_t length = sizeof kFormContentType - 1;
    if (strncasecmp(type, kFormContentType, length) != 0)
        return false;
    const char* rest = type + length;
    while (IsBlank(*rest))
        rest++;
    if (*rest != '\0' && *rest != ';')
        return false;
    const char* label = nullptr;
    size_t labelLength = 0;
    FindCharset(rest, &label, &labelLength);
    *named = label != nullptr && EncodingOfLabel(label, labelLength, encoding);
    return true;
}

// CONTENT_LENGTH when it is a decimal number, otherwise SIZE_MAX (unknown).
static size_t DeclaredLength(const CCgiVariables& variables)
{
    const char* length = variables.Get("CONTENT_LENGTH");
    if (length == nullptr || length[0] == '\0')
        return SIZE_MAX;
    size_t declared = 0;
    for (const char* digit = length; *digit != '\0'; digit++) {
        if (*digit < '0' || *digit > '9')
            return SIZE_MAX;
        size_t value = static_cast<size_t>(*digit - '0');
        if (declared > (SIZE_MAX - 1 - value) / 10)
            return SIZE_MAX - 1;
        declared = declared * 10 + value;
    }
    return declared;
}

static void RaiseOverLimit(EError code, const char* variable, size_t limit)
{
    RaiseErrorDetail(code, "%s=%zu", variable, limit);
}

CRequest::CRequest(const CCgiVariables& variables, CRequestInput* input, const CRequestLimits& limits,
                   CEncodingHandlers* encodings)
    : variables_(variables),
      input_(input),
      limits_(limits),
      encodings_(encodings),
      userAgent_(nullptr),
      sawEncodedBytes_(false),
      tooManyFields_(false)
{
}

CRequest::~CRequest()
{
    xmlFree(userAgent_);
}

bool CRequest::Parse()
{
    bool parsed = ParseFields();
    // The decoders serve the fields; nothing converts after them.
    if (encodings_ != nullptr)
        encodings_->Release();
    return parsed;
}

bool CRequest::ParseFields()
{
    const char* agent = variables_.Get("HTTP_USER_AGENT");
    userAgent_ = xmlStrdup(AsXml(agent != nullptr ? agent : ""));
    if (userAgent_ == nullptr) {
        RAISE_OUT_OF_MEMORY();
        return false;
    }
    if (!ParseQueryString())
        return false;
    bool named;
    xmlCharEncoding encoding = XML_CHAR_ENCODING_UTF8;
    if (variables_.Get("CONTENT_LENGTH") == nullptr || !IsFormType(variables_.Get("CONTENT_TYPE"), &named, &encoding))
        return true;
    size_t offset = fields_.End();
    size_t count = fields_.Count();
    if (!ReadBody())
        return false;
    return ConvertFields(offset, count, named, encoding);
}

bool CRequest::ParseQueryString()
{
    const char* query = variables_.Get("QUERY_STRING");
    if (query == nullptr || query[0] == '\0')
        return true;
    size_t length = strlen(query);
    char* copy = new (std::nothrow) char[length + 1];
    if (copy == nullptr) {
        RAISE_OUT_OF_MEMORY();
        return false;
    }
    memcpy(copy, query, length + 1);
    ParsePairs(copy, length, true);
    delete[] copy;
    if (tooManyFields_) {
        RaiseOverLimit(kErrTooManyFields, "PELM_MAX_FIELDS", limits_.Fields());
        return false;
    }
    return ConvertFields(0, 0, false, XML_CHAR_ENCODING_UTF8);
}

// A body that CONTENT_LENGTH announces over the limit is refused unread; one
// of unknown length is read up to one byte past the limit at most.
bool CRequest::ReadBody()
{
    size_t declared = DeclaredLength(variables_);
    size_t limit = limits_.BodyBytes();
    CStandardInput standardInput;
    CRequestInput* input = input_ != nullptr ? input_ : &standardInput;
    if (declared != SIZE_MAX && declared > limit) {
        input->Refuse();
        RaiseOverLimit(kErrBodyTooLarge, "PELM_MAX_BODY_SIZE", limit);
        return false;
    }
    char buffer[kBodyBufferSize + 1];
    size_t remaining = declared != SIZE_MAX ? declared : (limit < SIZE_MAX ? limit + 1 : limit);
    size_t total = 0;
    size_t carried = 0;
    while (remaining > 0 && !tooManyFields_) {
        size_t room = kBodyBufferSize - carried;
        size_t got = input->Read(buffer + carried, room < remaining ? room : remaining);
        // The deadline ends a slow client's body by cutting its input.
        if (!CDeadline::Check()) {
            input->Refuse();
            return false;
        }
        // A body cut short must not pass for a smaller form.
        if (got == 0 && input->Broken()) {
            input->Refuse();
            RaiseError(kErrBadRequestData);
            return false;
        }
        if (got == 0)
            break;
        remaining -= got;
        total += got;
        if (total > limit) {
            input->Refuse();
            RaiseOverLimit(kErrBodyTooLarge, "PELM_MAX_BODY_SIZE", limit);
            return false;
        }
        buffer[carried + got] = '\0';
        carried = static_cast<size_t>(ParsePairs(buffer, carried + got, false));
        if (carried >= kBodyBufferSize) {
            RaiseError(kErrBadRequestData);
            return false;
        }
    }
    if (carried > 0 && !tooManyFields_)
        ParsePairs(buffer, carried, true);
    if (tooManyFields_) {
        input->Refuse();
        RaiseOverLimit(kErrTooManyFields, "PELM_MAX_FIELDS", limits_.Fields());
        return false;
    }
    return true;
}

int CRequest::ParsePairs(char* text, size_t length, bool final)
{
    char* end = text + length;
    char* pair = text;
    while (pair < end && !tooManyFields_) {
        // An ampersand before the equals sign belongs to the name.
        char* equals = static_cast<char*>(memchr(pair, '=', static_cast<size_t>(end - pair)));
        if (equals == nullptr)
            break;
        char* value = equals + 1;
        char* ampersand = static_cast<char*>(memchr(value, '&', static_cast<size_t>(end - value)));
        if (ampersand == nullptr && !final)
            break;
        *equals = '\0';
        if (ampersand == nullptr) {
            AddField(pair, value);
            return 0;
        }
        *ampersand = '\0';
        AddField(pair, value);
        pair = ampersand + 1;
    }
    if (final)
        return 0;
    size_t rest = static_cast<size_t>(end - pair);
    memmove(text, pair, rest);
    text[rest] = '\0';
    return static_cast<int>(rest);
}

// True when the text holds a byte that one of the encodings could make
// differ from its UTF-8 form.
static bool MayNeedConverting(const char* text)
{
    for (const unsigned char* byte = reinterpret_cast<const unsigned char*>(text); *byte != 0; byte++) {
        if (*byte >= 0x80 || *byte == 0x1B)
            return true;
    }
    return false;
}

// The field in UTF-8: the text itself when it needs no change, otherwise a
// converted copy, which *owned receives. Null when out of memory.
static const xmlChar* InUtf8(const xmlChar* text, bool named, xmlCharEncoding encoding, xmlChar** owned,
                             CEncodingHandlers* encodings)
{
    *owned = nullptr;
    if (!named)
        encoding = DetectEncoding(text);
    if (encoding == XML_CHAR_ENCODING_UTF8 || !MayNeedConverting(reinterpret_cast<const char*>(text)))
        return text;
    *owned = ConvertToUtf8(text, encoding, encodings);
    return *owned;
}

// The fields are stored as they arrive and converted once their source is
// complete, because a _charset_ field may come after the fields it names the
// encoding of.
bool CRequest::ConvertFields(size_t offset, size_t count, bool named, xmlCharEncoding encoding)
{
    if (!sawEncodedBytes_)
        return true;
    sawEncodedBytes_ = false;
    const xmlChar* label = named ? nullptr : fields_.Find(AsXml("_charset_"), offset);
    if (label != nullptr)
        named = EncodingOfLabel(reinterpret_cast<const char*>(label), static_cast<size_t>(xmlStrlen(label)), &encoding);
    CRequestFields converted;
    const xmlChar* name;
    const xmlChar* value;
    bool complete = true;
    for (size_t at = offset; complete && fields_.Next(&at, &name, &value);) {
        xmlChar* ownedName;
        xmlChar* ownedValue;
        const xmlChar* convertedName = InUtf8(name, named, encoding, &ownedName, encodings_);
        const xmlChar* convertedValue = InUtf8(value, named, encoding, &ownedValue, encodings_);
        complete = convertedName != nullptr && convertedValue != nullptr &&
                   converted.Append(reinterpret_cast<const char*>(convertedName),
                                    reinterpret_cast<const char*>(convertedValue));
        xmlFree(ownedName);
        xmlFree(ownedValue);
    }
    fields_.Truncate(offset, count);
    if (complete && fields_.AppendAll(converted))
        return true;
    RAISE_OUT_OF_MEMORY();
    return false;
}

void CRequest::AddField(char* name, char* value)
{
    if (fields_.Count() >= limits_.Fields()) {
        tooManyFields_ = true;
        return;
    }
    UrlDecode(name);
    UrlDecode(value);
    if (!sawEncodedBytes_ && (MayNeedConverting(name) || MayNeedConverting(value)))
        sawEncodedBytes_ = true;
    if (!fields_.Append(name, value)) {
        // The pair is dropped; the rest of the request is still parsed.
        RAISE_OUT_OF_MEMORY();
    }
}
