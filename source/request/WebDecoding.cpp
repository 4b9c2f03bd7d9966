// Decoding of named encodings. Single-byte encodings go through a table of
// the request's handlers; China's and Korea's through iconv, gb18030 after
// the two sequences where the web's table and the C library's differ are
// rewritten to sequences both read alike.
#include "request/WebDecoding.h"

#include <libxml/globals.h>
#include <limits.h>
#include <stdint.h>

#include "base/CXmlString.h"
#include "base/CByteBuffer.h"
#include "request/Encoding.h"
#include "request/JapaneseDecoding.h"
#include "base/Utf8.h"

namespace {

// Appends the UTF-8 form of a code point below U+10000 to out.
size_t PutUtf8(uint32_t codePoint, unsigned char* out)
{
    if (codePoint < 0x80) {
        out[0] = static_cast<unsigned char>(codePoint);
        return 1;
    }
    if (codePoint < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (codePoint >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
        return 2;
    }
    out[0] = static_cast<unsigned char>(0xE0 | (codePoint >> 12));
    out[1] = static_cast<unsigned char>(0x80 | ((codePoint >> 6) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
    return 3;
}

// Every byte through a table of code points below U+10000 (or kNoCharacter).
xmlChar* DecodeByTable(const uint32_t* table, const xmlChar* text, size_t length)
{
    if (length > (SIZE_MAX - 1) / 3)
        return nullptr;
    CXmlString decoded(static_cast<xmlChar*>(xmlMalloc(3 * length + 1)));
    xmlChar* out = decoded.Get();
    if (out == nullptr)
        return nullptr;
    size_t produced = 0;
    for (size_t at = 0; at < length; at++) {
        uint32_t codePoint = table[text[at]];
        if (codePoint == CEncodingHandlers::kNoCharacter)
            return nullptr;
        produced += PutUtf8(codePoint, out + produced);
    }
    out[produced] = 0;
    return decoded.Take();
}

// x-user-defined: the bytes above ASCII are U+F780 to U+F7FF.
xmlChar* DecodeUserDefined(const xmlChar* text, size_t length)
{
    uint32_t table[256];
    for (uint32_t byte = 0; byte < 256; byte++)
        table[byte] = byte < 0x80 ? byte : 0xF780 + byte - 0x80;
    return DecodeByTable(table, text, length);
}

// gb18030 as the web reads it, in bytes the C library reads alike: the
// lone byte 0x80 is the euro sign (A2 E3), and A3 A0 the ideographic space
// (A1 A1) rather than a private-use character. Four-byte sequences (a second
// byte 0x30 to 0x39) are copied whole.
bool MendGb18030(const xmlChar* text, size_t length, CByteBuffer* mended)
{
    for (size_t at = 0; at < length;) {
        unsigned char byte = text[at];
        size_t left = length - at;
        const char* piece = AsText(text + at);
        size_t pieceLength = 1;
        if (byte == 0x80) {
            piece = "\xA2\xE3";
            pieceLength = 2;
            at += 1;
        } else if (byte > 0x80 && left >= 2 && text[at + 1] >= 0x30 && text[at + 1] <= 0x39) {
            pieceLength = left >= 4 ? 4 : left;
            at += pieceLength;
        } else if (byte > 0x80 && left >= 2) {
            if (byte == 0xA3 && text[at + 1] == 0xA0)
                piece = "\xA1\xA1";
            pieceLength = 2;
            at += 2;
        } else {
            at += 1;
        }
        if (!mended->Append(piece, pieceLength))
            return false;
    }
    return true;
}

xmlChar* DecodeByIconv(iconv_t descriptor, const xmlChar* text, size_t length)
{
    if (descriptor == reinterpret_cast<iconv_t>(-1) || length > INT_MAX / 3 - 1)
        return nullptr;
    // Two bytes give at most two code points of two bytes each, or one of
    // four; no sequence gives more than three bytes per byte.
    int room = static_cast<int>(3 * length);
    CXmlString decoded(static_cast<xmlChar*>(xmlMalloc(static_cast<size_t>(room) + 1)));
    xmlChar* out = decoded.Get();
    if (out == nullptr)
        return nullptr;
    int inputLength = static_cast<int>(length);
    int outputLength = room;
    iconv(descriptor, nullptr, nullptr, nullptr, nullptr);
    int result = IconvConvert(descriptor, out, &outputLength, text, &inputLength);
    if (result != 0 || inputLength != static_cast<int>(length))
        return nullptr;
    out[outputLength] = 0;
    return decoded.Take();
}

}  // namespace

xmlChar* DecodeWeb(const SWebEncoding* encoding, const xmlChar* text, size_t length, CEncodingHandlers* handlers)
{
    switch (encoding->decoder) {
    case kDecoderUtf8:
        return IsUtf8(text) ? xmlStrndup(text, static_cast<int>(length)) : nullptr;
    case kDecoderJapanese:
        return DecodeJapanese(text, length, encoding->japanese, handlers);
    case kDecoderSingleByte:
        return DecodeByTable(handlers->SingleByteTable(encoding), text, length);
    case kDecoderUserDefined:
        return DecodeUserDefined(text, length);
    case kDecoderIconv:
        return DecodeByIconv(handlers->Other(encoding->iconvName), text, length);
    case kDecoderGb18030:
        break;
    }
    CByteBuffer mended;
    if (!MendGb18030(text, length, &mended))
        return nullptr;
    return DecodeByIconv(handlers->Other(encoding->iconvName), AsXml(mended.Text()), mended.Length());
}
