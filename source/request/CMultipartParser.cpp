/*
 * Splits a multipart body that arrives in arbitrary pieces into fields for the sink. Feed appends
 * each piece to pending_ and runs the parser of the current state until one needs more bytes: the
 * preamble, then for each part what follows the delimiter, the headers and the body. Each step
 * consumes what it has used, so pending_ starts at the first unread byte. SetBoundary must succeed
 * before the first Feed, because the steps search for delimiter_ and subtract from its length, and
 * Finish tells whether the closing delimiter was reached.
 */
#include "request/CMultipartParser.h"

#include <string.h>
#include <strings.h>

// A part's header block may hold a name as long as a field may be, and some
// room for the rest of its lines.
static const size_t kHeaderRoom = 16384;
static const size_t kMaxBoundary = 70;

CMultipartParser::CMultipartParser(CFieldSink* sink, size_t fieldBytes)
    : sink_(sink), fieldBytes_(fieldBytes), state_(kPreamble), sawBytes_(false), isFile_(false)
{
}

bool CMultipartParser::SetBoundary(const char* boundary, size_t length)
{
    if (length == 0 || length > kMaxBoundary)
        return false;
    delimiter_.Clear();
    // The line break belongs to the delimiter, so the one before a boundary never becomes part of
    // a field's value.
    return delimiter_.Append("\r\n--", 4) && delimiter_.Append(boundary, length);
}

CMultipartParser::EResult CMultipartParser::Feed(const char* bytes, size_t length)
{
    if (length > 0)
        sawBytes_ = true;
    // Whatever follows the closing delimiter is dropped without being stored.
    if (state_ == kDone)
        return kGoOn;
    if (!pending_.Append(bytes, length))
        return kOutOfMemory;
    // One piece may hold several parts, so the steps repeat while they advance. A step that lacks
    // bytes leaves advanced false, which ends the loop until the next Feed.
    for (bool advanced = true; advanced && state_ != kDone;) {
        advanced = false;
        EResult result = kGoOn;
        switch (state_) {
        case kPreamble:
            result = ParsePreamble(&advanced);
            break;
        case kAfterDelimiter:
            result = ParseAfterDelimiter(&advanced);
            break;
        case kHeaders:
            result = ParseHeaders(&advanced);
            break;
        case kBody:
            result = ParseBody(&advanced);
            break;
        case kDone:
            break;
        }
        if (result != kGoOn)
            return result;
    }
    if (state_ == kDone)
        pending_.Clear();
    return kGoOn;
}

CMultipartParser::EResult CMultipartParser::Finish()
{
    // A body of no bytes is a form without fields; one that stops inside a part or the preamble is
    // malformed.
    return state_ == kDone || !sawBytes_ ? kGoOn : kMalformed;
}

// The first delimiter may open the body without the line break before it.
CMultipartParser::EResult CMultipartParser::ParsePreamble(bool* advanced)
{
    const char* text = pending_.Text();
    size_t length = pending_.Length();
    const char* dashed = delimiter_.Text() + 2;
    size_t dashedLength = delimiter_.Length() - 2;
    if (length < dashedLength)
        return kGoOn;
    if (memcmp(text, dashed, dashedLength) == 0) {
        pending_.Consume(dashedLength);
        state_ = kAfterDelimiter;
        *advanced = true;
        return kGoOn;
    }
    const char* found = static_cast<const char*>(memmem(text, length, delimiter_.Text(), delimiter_.Length()));
    if (found != nullptr) {
        // Drops the preamble and the delimiter together, so the next step starts right behind the
        // boundary.
        pending_.Consume(static_cast<size_t>(found - text) + delimiter_.Length());
        state_ = kAfterDelimiter;
        *advanced = true;
        return kGoOn;
    }
    // Keep what could be the start of a delimiter; the preamble is passed over.
    if (length >= delimiter_.Length())
        pending_.Consume(length - delimiter_.Length() + 1);
    return kGoOn;
}

// After a delimiter: "--" closes the body; otherwise optional blanks and a
// line break open the next part.
CMultipartParser::EResult CMultipartParser::ParseAfterDelimiter(bool* advanced)
{
    const char* text = pending_.Text();
    size_t length = pending_.Length();
    size_t at = 0;
    while (at < length && (text[at] == ' ' || text[at] == '\t'))
        at++;
    // The closing dashes count only directly after the boundary, not after blanks.
    if (at == 0 && length >= 2 && text[0] == '-' && text[1] == '-') {
        state_ = kDone;
        *advanced = true;
        return kGoOn;
    }
    // The line break may still be on its way. Only blanks can pile up here, and the limit keeps an
    // endless run of them from growing pending_.
    if (length - at < 2)
        return length > kHeaderRoom ? kMalformed : kGoOn;
    if (text[at] != '\r' || text[at + 1] != '\n')
        return kMalformed;
    pending_.Consume(at + 2);
    state_ = kHeaders;
    // Clears what the part before left behind, so that its name, value or file mark cannot pass to
    // this one.
    name_.Clear();
    value_.Clear();
    isFile_ = false;
    *advanced = true;
    return kGoOn;
}

static bool StartsWithName(const char* line, size_t length, const char* name)
{
    size_t nameLength = strlen(name);
    // The length test comes first, so that the colon is looked for inside the line.
    return length > nameLength && line[nameLength] == ':' && strncasecmp(line, name, nameLength) == 0;
}

CMultipartParser::EResult CMultipartParser::ParseHeaders(bool* advanced)
{
    const char* text = pending_.Text();
    size_t length = pending_.Length();
    size_t blockLength;
    // Here the blank line comes first, with no header before it. The block is empty, and the part
    // is then refused for having no name.
    if (length >= 2 && text[0] == '\r' && text[1] == '\n') {
        blockLength = 0;
    } else {
        const char* end = static_cast<const char*>(memmem(text, length, "\r\n\r\n", 4));
        // An unfinished block may wait for more bytes up to this size; with a field limit of 1000
        // that is 17384 bytes.
        if (end == nullptr)
            return length > fieldBytes_ + kHeaderRoom ? kMalformed : kGoOn;
        // Counts the last line's own line break, so that the search in the loop below finds an end
        // for each line. For "A: b" and the blank line, end is at 4, the block is 6 bytes long and
        // 8 are consumed.
        blockLength = static_cast<size_t>(end - text) + 2;
    }
    bool named = false;
    for (size_t at = 0; at < blockLength;) {
        const char* line = text + at;
        size_t lineLength = static_cast<size_t>(static_cast<const char*>(memmem(line, blockLength - at, "\r\n", 2)) - line);
        if (StartsWithName(line, lineLength, "Content-Disposition")) {
            // The extra byte is the colon.
            size_t skip = strlen("Content-Disposition") + 1;
            EResult result = ParseDisposition(line + skip, lineLength - skip);
            if (result != kGoOn)
                return result;
            named = true;
        }
        at += lineLength + 2;
    }
    // Other headers are ignored, but a part without Content-Disposition has no field name and
    // fails the whole body.
    if (!named)
        return kMalformed;
    // Consumed only after the lines are parsed, since text and line point into pending_.
    pending_.Consume(blockLength + 2);
    state_ = kBody;
    *advanced = true;
    return kGoOn;
}

static bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The three escapes HTML writes in names and file names: %0A, %0D and %22
// for a line feed, a carriage return and a quotation mark. Any other "%"
// was typed as it is.
static bool AppendUnescaped(CByteBuffer* out, const char* text, size_t length)
{
    for (size_t at = 0; at < length; at++) {
        char byte = text[at];
        // The length test keeps the look ahead inside the value. "a%22b" becomes a"b, while "%41"
        // and a lower-case "%0a" stay as typed.
        if (byte == '%' && length - at >= 3 && text[at + 1] == '0' && (text[at + 2] == 'A' || text[at + 2] == 'D')) {
            byte = text[at + 2] == 'A' ? '\n' : '\r';
            at += 2;
        } else if (byte == '%' && length - at >= 3 && text[at + 1] == '2' && text[at + 2] == '2') {
            byte = '"';
            at += 2;
        }
        if (!out->Append(&byte, 1))
            return false;
    }
    return true;
}

// form-data; name="..."; filename="...": parameters in any letter case,
// values quoted or not. Browsers escape quotation marks inside a value
// (as %22), so a backslash is an ordinary byte.
CMultipartParser::EResult CMultipartParser::ParseDisposition(const char* value, size_t length)
{
    const char* end = value + length;
    const char* at = value;
    while (at < end && IsBlank(*at))
        at++;
    static const char kType[] = "form-data";
    size_t typeLength = sizeof kType - 1;
    if (static_cast<size_t>(end - at) < typeLength || strncasecmp(at, kType, typeLength) != 0)
        return kMalformed;
    at += typeLength;
    bool hasName = false;
    while (at < end) {
        // Skipping semicolons along with blanks lets empty parameters, as in ";;", pass.
        while (at < end && (IsBlank(*at) || *at == ';'))
            at++;
        const char* key = at;
        while (at < end && *at != '=' && *at != ';')
            at++;
        const char* keyEnd = at;
        while (keyEnd > key && IsBlank(keyEnd[-1]))
            keyEnd--;
        // A parameter without an equals sign is skipped; at stands on a semicolon or at the end,
        // so the loop still moves on.
        if (at == end || *at != '=')
            continue;
        at++;
        while (at < end && IsBlank(*at))
            at++;
        const char* start = at;
        if (at < end && *at == '"') {
            start = ++at;
            while (at < end && *at != '"')
                at++;
            // A quoted value must be closed within its line.
            if (at == end)
                return kMalformed;
        } else {
            while (at < end && *at != ';' && !IsBlank(*at))
                at++;
        }
        size_t valueLength = static_cast<size_t>(at - start);
        size_t keyLength = static_cast<size_t>(keyEnd - key);
        // Only a quoted value can stop at a quotation mark, so this steps over the closing one.
        if (at < end && *at == '"')
            at++;
        if (keyLength == 4 && strncasecmp(key, "name", 4) == 0) {
            // A repeated name replaces the earlier one instead of adding to it.
            name_.Clear();
            if (!AppendUnescaped(&name_, start, valueLength))
                return kOutOfMemory;
            hasName = true;
        } else if (keyLength == 8 && strncasecmp(key, "filename", 8) == 0) {
            // The file name becomes the field's value. It stays so because isFile_ makes
            // TakeContent ignore the part's bytes.
            value_.Clear();
            if (!AppendUnescaped(&value_, start, valueLength))
                return kOutOfMemory;
            isFile_ = true;
        }
    }
    return hasName ? kGoOn : kMalformed;
}

// A text part's bytes gather up to one past the field limit; a file's
// content is passed over.
CMultipartParser::EResult CMultipartParser::TakeContent(const char* bytes, size_t length)
{
    if (isFile_ || value_.Length() > fieldBytes_)
        return kGoOn;
    // The one byte over the limit is what lets the sink see that the value is too large. With a
    // limit of 10 and 8 bytes gathered, room is 3; at 11 the rest is passed over.
    size_t room = fieldBytes_ + 1 - value_.Length();
    return value_.Append(bytes, length < room ? length : room) ? kGoOn : kOutOfMemory;
}

CMultipartParser::EResult CMultipartParser::EndPart()
{
    // The sink gets the part's own buffers, which are cleared when the next part opens. A false
    // return means that it has raised its error, so parsing stops.
    if (!sink_->AddRawField(name_.Text(), value_.Text()))
        return kStopped;
    state_ = kAfterDelimiter;
    return kGoOn;
}

CMultipartParser::EResult CMultipartParser::ParseBody(bool* advanced)
{
    const char* text = pending_.Text();
    size_t length = pending_.Length();
    const char* found = static_cast<const char*>(memmem(text, length, delimiter_.Text(), delimiter_.Length()));
    if (found != nullptr) {
        size_t content = static_cast<size_t>(found - text);
        // Taken before Consume, because text points into pending_.
        EResult result = TakeContent(text, content);
        if (result != kGoOn)
            return result;
        pending_.Consume(content + delimiter_.Length());
        *advanced = true;
        return EndPart();
    }
    // All but what could be the start of the delimiter is content.
    if (length < delimiter_.Length())
        return kGoOn;
    // The last bytes, one fewer than the delimiter has, may be its beginning and are carried over.
    // With a delimiter of 6 bytes and 10 pending, 5 are content and 5 wait for the next piece.
    size_t safe = length - delimiter_.Length() + 1;
    EResult result = TakeContent(text, safe);
    if (result != kGoOn)
        return result;
    pending_.Consume(safe);
    return kGoOn;
}
