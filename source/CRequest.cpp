// Request parsing: the user agent, the query string and a url-encoded form
// body read from the request's input in passes of one fixed buffer.
#include "CRequest.h"

#include <libxml/globals.h>
#include <new>
#include <stdint.h>
#include <string.h>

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

// True when standard input holds a form body to parse.
static bool BodyQualifies(const CCgiVariables& variables)
{
    const char* type = variables.Get("CONTENT_TYPE");
    return variables.Get("CONTENT_LENGTH") != nullptr && type != nullptr && strcmp(type, kFormContentType) == 0;
}

// How many bytes of standard input may be read: CONTENT_LENGTH when it is a
// decimal number, otherwise no limit.
static size_t BodyLimit(const CCgiVariables& variables)
{
    const char* length = variables.Get("CONTENT_LENGTH");
    if (length == nullptr || length[0] == '\0')
        return SIZE_MAX;
    size_t limit = 0;
    for (const char* digit = length; *digit != '\0'; digit++) {
        if (*digit < '0' || *digit > '9')
            return SIZE_MAX;
        size_t value = static_cast<size_t>(*digit - '0');
        limit = limit > (SIZE_MAX - value) / 10 ? SIZE_MAX : limit * 10 + value;
    }
    return limit;
}

CRequest::CRequest(const CCgiVariables& variables, CRequestInput* input, CEncodingHandlers* encodings)
    : variables_(variables), input_(input), encodings_(encodings), userAgent_(nullptr)
{
}

CRequest::~CRequest()
{
    xmlFree(userAgent_);
}

CParameter* CRequest::FindParameter(const xmlChar* name) const
{
    return ::FindParameter(parameters_, name);
}

bool CRequest::Parse()
{
    bool parsed = ParseFields();
    // The handlers serve the fields; nothing converts after them.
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
    if (!BodyQualifies(variables_))
        return true;
    return ReadBody();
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
    return true;
}

bool CRequest::ReadBody()
{
    CStandardInput standardInput;
    CRequestInput* input = input_ != nullptr ? input_ : &standardInput;
    char buffer[kBodyBufferSize + 1];
    size_t remaining = BodyLimit(variables_);
    size_t carried = 0;
    while (remaining > 0) {
        size_t room = kBodyBufferSize - carried;
        size_t got = input->Read(buffer + carried, room < remaining ? room : remaining);
        if (got == 0)
            break;
        if (remaining != SIZE_MAX)
            remaining -= got;
        buffer[carried + got] = '\0';
        carried = static_cast<size_t>(ParsePairs(buffer, carried + got, false));
        if (carried >= kBodyBufferSize) {
            RaiseError(16);
            return false;
        }
    }
    if (carried > 0)
        ParsePairs(buffer, carried, true);
    return true;
}

int CRequest::ParsePairs(char* text, size_t length, bool final)
{
    char* end = text + length;
    char* pair = text;
    while (pair < end) {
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
            AddParameter(pair, value);
            return 0;
        }
        *ampersand = '\0';
        AddParameter(pair, value);
        pair = ampersand + 1;
    }
    if (final)
        return 0;
    size_t rest = static_cast<size_t>(end - pair);
    memmove(text, pair, rest);
    text[rest] = '\0';
    return static_cast<int>(rest);
}

// The field in UTF-8: the decoded text itself when it is UTF-8 already,
// otherwise a converted copy, which *owned receives. Null when out of memory.
static const xmlChar* InUtf8(const char* text, xmlChar** owned, CEncodingHandlers* encodings)
{
    const xmlChar* decoded = AsXml(text);
    xmlCharEncoding encoding = DetectEncoding(decoded);
    *owned = nullptr;
    if (encoding == XML_CHAR_ENCODING_UTF8)
        return decoded;
    *owned = ConvertToUtf8(decoded, encoding, encodings);
    return *owned;
}

void CRequest::AddParameter(char* name, char* value)
{
    UrlDecode(name);
    UrlDecode(value);
    xmlChar* ownedName;
    xmlChar* ownedValue;
    const xmlChar* convertedName = InUtf8(name, &ownedName, encodings_);
    const xmlChar* convertedValue = InUtf8(value, &ownedValue, encodings_);
    CParameter* parameter = nullptr;
    if (convertedName != nullptr && convertedValue != nullptr)
        parameter = new (std::nothrow) CParameter(convertedName, convertedValue, true);
    xmlFree(ownedName);
    xmlFree(ownedValue);
    if (parameter == nullptr || parameter->Name() == nullptr || parameter->Value() == nullptr) {
        // The pair is dropped; the rest of the request is still parsed.
        delete parameter;
        RAISE_OUT_OF_MEMORY();
        return;
    }
    parameters_.Append(parameter);
}
