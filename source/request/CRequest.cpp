// Request parsing: the user agent, the query string and a form body read
// from the request's input in pieces, url-encoded or multipart. Each
// source's fields are stored as they arrive and converted to UTF-8 once it
// is complete; the body's size, the number of fields and the size of each
// field are limited.
#include "request/CRequest.h"

#include <libxml/globals.h>
#include <memory>
#include <new>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "server/CDeadline.h"
#include "errors/CErrorReporter.h"
#include "request/CStandardInput.h"
#include "request/CMultipartParser.h"
#include "request/Encoding.h"
#include "request/WebDecoding.h"
#include "base/CXmlString.h"

// A body is read in pieces of at least this size; a piece is never smaller
// than the unfinished pair carried before it, so that scanning the carried
// bytes again costs no more than the new ones and a field of any size parses
// in linear time.
static const size_t kReadPiece = 65536;
static const char kFormContentType[] = "application/x-www-form-urlencoded";
static const char kMultipartContentType[] = "multipart/form-data";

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

// The value of the parameter called name among a content type's parameters
// (from the first semicolon on): *value and *length receive it, quotes
// removed; *value stays null when there is none.
static void FindTypeParameter(const char* parameters, const char* name, const char** value, size_t* length)
{
    size_t wantedLength = strlen(name);
    const char* at = parameters;
    while (*at == ';') {
        at++;
        while (IsBlank(*at))
            at++;
        size_t nameLength = strcspn(at, "=;");
        bool wanted = nameLength == wantedLength && strncasecmp(at, name, nameLength) == 0;
        at += nameLength;
        if (*at != '=')
            continue;
        at++;
        bool quoted = *at == '"';
        const char* start = quoted ? at + 1 : at;
        size_t valueLength = strcspn(start, quoted ? "\"" : "; \t");
        if (wanted) {
            *value = start;
            *length = valueLength;
            return;
        }
        at = start + valueLength;
        if (quoted && *at == '"')
            at++;
        at += strcspn(at, ";");
    }
}

enum EBodyKind { kNoForm, kUrlEncoded, kMultipart };

// Which form the content type is, by its media type in any letter case;
// *parameters receives the rest, from the first semicolon on.
static EBodyKind BodyKind(const char* type, const char** parameters)
{
    static const struct {
        const char* media;
        EBodyKind kind;
    } kForms[] = {{kFormContentType, kUrlEncoded}, {kMultipartContentType, kMultipart}};
    if (type == nullptr)
        return kNoForm;
    while (IsBlank(*type))
        type++;
    for (const auto& form : kForms) {
        size_t length = strlen(form.media);
        if (strncasecmp(type, form.media, length) != 0)
            continue;
        const char* rest = type + length;
        while (IsBlank(*rest))
            rest++;
        if (*rest != '\0' && *rest != ';')
            continue;
        *parameters = rest;
        return form.kind;
    }
    return kNoForm;
}

// The encoding the content type's charset parameter names; null for none
// the program knows.
static const SWebEncoding* NamedEncoding(const char* parameters)
{
    const char* label = nullptr;
    size_t length = 0;
    FindTypeParameter(parameters, "charset", &label, &length);
    return label != nullptr ? WebEncodingOfLabel(label, length) : nullptr;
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

static void RaiseOverLimit(EError error, const char* variable, size_t limit)
{
    RaiseErrorDetail(error, "%s=%zu", variable, limit);
}

CRequest::CRequest(const CCgiVariables& variables, CRequestInput* input, const CRequestLimits& limits,
                   CEncodingHandlers* encodings)
    : variables_(variables),
      input_(input),
      limits_(limits),
      encodings_(encodings),
      userAgent_(nullptr),
      intake_(&fields_, limits.Fields(), limits.FieldBytes()),
      bodyBytes_(0)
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
    const char* contentType = variables_.Get("CONTENT_TYPE");
    const char* parameters = nullptr;
    if (variables_.Get("CONTENT_LENGTH") == nullptr || BodyKind(contentType, &parameters) == kNoForm)
        return true;
    size_t offset = fields_.End();
    size_t count = fields_.Count();
    intake_.StartSource(kErrFieldTooLarge);
    if (!ReadBody(contentType))
        return false;
    return ConvertFields(offset, count, NamedEncoding(parameters));
}

bool CRequest::ParseQueryString()
{
    const char* query = variables_.Get("QUERY_STRING");
    if (query == nullptr || query[0] == '\0')
        return true;
    size_t length = strlen(query);
    std::unique_ptr<char[]> copy(new (std::nothrow) char[length + 1]);
    if (copy == nullptr) {
        RAISE_OUT_OF_MEMORY();
        return false;
    }
    memcpy(copy.get(), query, length + 1);
    intake_.StartSource(kErrQueryFieldTooLarge);
    ParsePairs(copy.get(), length, true);
    if (intake_.Refused())
        return false;
    return ConvertFields(0, 0, nullptr);
}

// A body that CONTENT_LENGTH announces over the limit is refused unread; one
// of unknown length is read up to one byte past the limit at most.
bool CRequest::ReadBody(const char* contentType)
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
    size_t remaining = declared != SIZE_MAX ? declared : (limit < SIZE_MAX ? limit + 1 : limit);
    const char* parameters = nullptr;
    bool read = BodyKind(contentType, &parameters) == kMultipart ? ReadMultipart(input, remaining, parameters)
                                                                 : ReadUrlEncoded(input, remaining);
    // What is left unread may never end.
    if (!read)
        input->Refuse();
    return read;
}

// Fills the piece unless the body ends first, so that a client sending
// small pieces cannot make the carried bytes be scanned again for each.
bool CRequest::ReadMore(CRequestInput* input, CByteBuffer* buffer, size_t want, size_t* got)
{
    *got = 0;
    if (!buffer->Reserve(want)) {
        RAISE_OUT_OF_MEMORY();
        return false;
    }
    while (*got < want) {
        size_t read = input->Read(buffer->End(), want - *got);
        // The deadline ends a slow client's body by cutting its input.
        if (!CDeadline::Check())
            return false;
        // A body cut short must not pass for a smaller form.
        if (read == 0 && input->Broken()) {
            RaiseError(kErrBadRequestData);
            return false;
        }
        if (read == 0)
            break;
        *got += read;
        bodyBytes_ += read;
        if (bodyBytes_ > limits_.BodyBytes()) {
            RaiseOverLimit(kErrBodyTooLarge, "PELM_MAX_BODY_SIZE", limits_.BodyBytes());
            return false;
        }
        buffer->Grow(read);
    }
    return true;
}

bool CRequest::ReadUrlEncoded(CRequestInput* input, size_t remaining)
{
    CByteBuffer buffer;
    while (remaining > 0) {
        size_t want = buffer.Length() > kReadPiece ? buffer.Length() : kReadPiece;
        size_t got;
        if (!ReadMore(input, &buffer, want < remaining ? want : remaining, &got))
            return false;
        if (got == 0)
            break;
        remaining -= got;
        buffer.SetLength(ParsePairs(buffer.Text(), buffer.Length(), false));
        if (intake_.Refused())
            return false;
    }
    if (buffer.Length() > 0)
        ParsePairs(buffer.Text(), buffer.Length(), true);
    return !intake_.Refused();
}

bool CRequest::ReadMultipart(CRequestInput* input, size_t remaining, const char* parameters)
{
    CMultipartParser parser(&intake_, limits_.FieldBytes());
    const char* boundary = nullptr;
    size_t boundaryLength = 0;
    FindTypeParameter(parameters, "boundary", &boundary, &boundaryLength);
    if (boundary == nullptr || !parser.SetBoundary(boundary, boundaryLength)) {
        RaiseErrorDetail(kErrBadRequestData, "%s", "multipart/form-data without a boundary");
        return false;
    }
    CByteBuffer piece;
    CMultipartParser::EResult result = CMultipartParser::kGoOn;
    while (remaining > 0 && result == CMultipartParser::kGoOn) {
        size_t got;
        piece.Clear();
        if (!ReadMore(input, &piece, kReadPiece < remaining ? kReadPiece : remaining, &got))
            return false;
        if (got == 0)
            break;
        remaining -= got;
        result = parser.Feed(piece.Text(), got);
    }
    if (result == CMultipartParser::kGoOn)
        result = parser.Finish();
    switch (result) {
    case CMultipartParser::kGoOn:
        return true;
    case CMultipartParser::kMalformed:
        RaiseErrorDetail(kErrBadRequestData, "%s", "malformed multipart/form-data");
        return false;
    case CMultipartParser::kOutOfMemory:
        RAISE_OUT_OF_MEMORY();
        return false;
    case CMultipartParser::kStopped:
        break;
    }
    return false;
}

size_t CRequest::ParsePairs(char* text, size_t length, bool final)
{
    char* end = text + length;
    char* pair = text;
    while (pair < end && !intake_.Refused()) {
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
            AddPair(pair, value);
            return 0;
        }
        *ampersand = '\0';
        AddPair(pair, value);
        pair = ampersand + 1;
    }
    if (final)
        return 0;
    size_t rest = static_cast<size_t>(end - pair);
    memmove(text, pair, rest);
    text[rest] = '\0';
    return rest;
}

// The field in UTF-8: the text itself when it needs no change, otherwise a
// converted copy, which *owned receives. Null when out of memory. Text that
// the named encoding cannot decode stays as it arrived.
static const xmlChar* InUtf8(const xmlChar* text, const SWebEncoding* named, xmlChar** owned,
                             CEncodingHandlers* encodings)
{
    *owned = nullptr;
    if (!CFieldIntake::MayNeedConverting(AsText(text)))
        return text;
    if (named == nullptr) {
        xmlCharEncoding encoding = DetectEncoding(text);
        if (encoding == XML_CHAR_ENCODING_UTF8)
            return text;
        *owned = ConvertToUtf8(text, encoding, encodings);
        return *owned;
    }
    if (named->decoder == kDecoderUtf8)
        return text;
    CEncodingHandlers local;
    *owned = DecodeWeb(named, text, strlen(AsText(text)),
                       encodings != nullptr ? encodings : &local);
    if (*owned == nullptr)
        *owned = xmlStrdup(text);
    return *owned;
}

// The fields are stored as they arrive and converted once their source is
// complete, because a _charset_ field may come after the fields it names the
// encoding of.
bool CRequest::ConvertFields(size_t offset, size_t count, const SWebEncoding* named)
{
    if (!intake_.TakeEncodedBytes())
        return true;
    const xmlChar* label = named != nullptr ? nullptr : fields_.Find(AsXml("_charset_"), offset);
    if (label != nullptr)
        named = WebEncodingOfLabel(AsText(label), static_cast<size_t>(xmlStrlen(label)));
    CRequestFields converted;
    const xmlChar* name;
    const xmlChar* value;
    bool complete = true;
    for (size_t at = offset; complete && fields_.Next(&at, &name, &value);) {
        CXmlString ownedName;
        CXmlString ownedValue;
        const xmlChar* convertedName = InUtf8(name, named, ownedName.Out(), encodings_);
        const xmlChar* convertedValue = InUtf8(value, named, ownedValue.Out(), encodings_);
        complete = convertedName != nullptr && convertedValue != nullptr &&
                   converted.Append(AsText(convertedName), AsText(convertedValue));
    }
    fields_.Truncate(offset, count);
    if (complete && fields_.AppendAll(converted))
        return true;
    RAISE_OUT_OF_MEMORY();
    return false;
}

void CRequest::AddPair(char* name, char* value)
{
    UrlDecode(name);
    UrlDecode(value);
    intake_.AddRawField(name, value);
}
