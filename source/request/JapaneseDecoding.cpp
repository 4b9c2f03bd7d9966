// Japanese form fields to UTF-8. Shift_JIS is decoded by the C library's
// CP932 table. EUC-JP and ISO-2022-JP name the same JIS X 0208 characters
// by row and cell: they are rewritten to CP932 bytes and decoded by the same
// table, so that every encoding agrees on each character. Only what CP932
// cannot express goes another way: JIS X 0212 (EUC-JP's 0x8F) through the
// library's EUC-JP-MS table, and the two JIS X 0201 Roman letters of
// ISO-2022-JP that differ from ASCII.
#include "request/JapaneseDecoding.h"

#include <iconv.h>
#include <libxml/globals.h>
#include <limits.h>
#include <stdint.h>
#include <string.h>

#include "request/Encoding.h"

namespace {

// The UTF-8 result being built, and the CP932 bytes waiting to be decoded
// into it. Invariant: the result never needs more than three bytes per
// input byte, which is what out was allocated with.
struct Decoder {
    CEncodingHandlers* handlers;
    unsigned char* out;
    size_t produced;
    size_t room;
    unsigned char* pending;
    size_t pendingLength;
};

bool Run(iconv_t descriptor, Decoder* decoder, const unsigned char* input, size_t length)
{
    if (length == 0)
        return true;
    if (descriptor == reinterpret_cast<iconv_t>(-1))
        return false;
    if (length > INT_MAX || decoder->room - decoder->produced > INT_MAX)
        return false;
    int inputLength = static_cast<int>(length);
    int outputLength = static_cast<int>(decoder->room - decoder->produced);
    iconv(descriptor, nullptr, nullptr, nullptr, nullptr);
    int result = IconvConvert(descriptor, decoder->out + decoder->produced, &outputLength, input, &inputLength);
    decoder->produced += static_cast<size_t>(outputLength);
    return result == 0 && inputLength == static_cast<int>(length);
}

bool Flush(Decoder* decoder)
{
    bool decoded = Run(decoder->handlers->Cp932(), decoder, decoder->pending, decoder->pendingLength);
    decoder->pendingLength = 0;
    return decoded;
}

void Pend(Decoder* decoder, unsigned char byte)
{
    decoder->pending[decoder->pendingLength++] = byte;
}

bool Put(Decoder* decoder, const char* utf8)
{
    size_t length = strlen(utf8);
    if (!Flush(decoder) || decoder->room - decoder->produced < length)
        return false;
    memcpy(decoder->out + decoder->produced, utf8, length);
    decoder->produced += length;
    return true;
}

// Row and cell of JIS X 0208 (0x21 to 0x7E each) as CP932's two bytes.
void PendJis(Decoder* decoder, unsigned row, unsigned cell)
{
    Pend(decoder, static_cast<unsigned char>((row + 1) / 2 + (row <= 0x5E ? 0x70 : 0xB0)));
    if (row % 2 == 1)
        Pend(decoder, static_cast<unsigned char>(cell + (cell <= 0x5F ? 0x1F : 0x20)));
    else
        Pend(decoder, static_cast<unsigned char>(cell + 0x7E));
}

bool IsEucByte(unsigned char byte)
{
    return byte >= 0xA1 && byte <= 0xFE;
}

bool DecodeEucJp(Decoder* decoder, const unsigned char* text, size_t length)
{
    for (size_t at = 0; at < length; at++) {
        unsigned char byte = text[at];
        unsigned char next = at + 1 < length ? text[at + 1] : 0;
        if (byte < 0x80) {
            Pend(decoder, byte);
        } else if (byte == 0x8E && next >= 0xA1 && next <= 0xDF) {
            Pend(decoder, next);
            at++;
        } else if (byte == 0x8F && IsEucByte(next) && at + 2 < length && IsEucByte(text[at + 2])) {
            if (!Flush(decoder) || !Run(decoder->handlers->JisX0212(), decoder, text + at, 3))
                return false;
            at += 2;
        } else if (IsEucByte(byte) && IsEucByte(next)) {
            PendJis(decoder, byte - 0x80u, next - 0x80u);
            at++;
        } else {
            return false;
        }
    }
    return Flush(decoder);
}

enum Iso2022State { kAscii, kRoman, kKatakana, kJis0208 };

// The state an escape sequence at text selects; false for anything else.
bool Escape(const unsigned char* text, size_t left, Iso2022State* state)
{
    if (left < 3)
        return false;
    if (text[1] == '(' && (text[2] == 'B' || text[2] == 'J' || text[2] == 'I')) {
        *state = text[2] == 'B' ? kAscii : text[2] == 'J' ? kRoman : kKatakana;
        return true;
    }
    if (text[1] == '$' && (text[2] == '@' || text[2] == 'B')) {
        *state = kJis0208;
        return true;
    }
    return false;
}

bool DecodeIso2022Jp(Decoder* decoder, const unsigned char* text, size_t length)
{
    Iso2022State state = kAscii;
    for (size_t at = 0; at < length; at++) {
        unsigned char byte = text[at];
        if (byte == 0x1B) {
            if (!Escape(text + at, length - at, &state))
                return false;
            at += 2;
            continue;
        }
        if (byte >= 0x80 || byte == 0x0E || byte == 0x0F)
            return false;
        bool decoded = true;
        switch (state) {
        case kAscii:
            Pend(decoder, byte);
            break;
        case kRoman:
            if (byte == 0x5C)
                decoded = Put(decoder, "\xC2\xA5");
            else if (byte == 0x7E)
                decoded = Put(decoder, "\xE2\x80\xBE");
            else
                Pend(decoder, byte);
            break;
        case kKatakana:
            decoded = byte >= 0x21 && byte <= 0x5F;
            Pend(decoder, static_cast<unsigned char>(byte + 0x80));
            break;
        case kJis0208:
            decoded = byte >= 0x21 && byte <= 0x7E && at + 1 < length && text[at + 1] >= 0x21 &&
                      text[at + 1] <= 0x7E;
            if (decoded)
                PendJis(decoder, byte, text[++at]);
            break;
        }
        if (!decoded)
            return false;
    }
    return Flush(decoder);
}

} // namespace

xmlChar* DecodeJapanese(const xmlChar* text, size_t length, xmlCharEncoding encoding, CEncodingHandlers* handlers)
{
    if (handlers->Cp932() == reinterpret_cast<iconv_t>(-1) || length > (SIZE_MAX - 1) / 3)
        return nullptr;
    Decoder decoder = {};
    decoder.handlers = handlers;
    decoder.room = 3 * length;
    decoder.out = static_cast<unsigned char*>(xmlMalloc(decoder.room + 1));
    if (encoding != XML_CHAR_ENCODING_SHIFT_JIS)
        decoder.pending = static_cast<unsigned char*>(xmlMalloc(length + 1));
    bool decoded = false;
    if (decoder.out != nullptr && encoding == XML_CHAR_ENCODING_SHIFT_JIS)
        decoded = Run(handlers->Cp932(), &decoder, text, length);
    else if (decoder.out != nullptr && decoder.pending != nullptr && encoding == XML_CHAR_ENCODING_EUC_JP)
        decoded = DecodeEucJp(&decoder, text, length);
    else if (decoder.out != nullptr && decoder.pending != nullptr && encoding == XML_CHAR_ENCODING_2022_JP)
        decoded = DecodeIso2022Jp(&decoder, text, length);
    xmlFree(decoder.pending);
    if (!decoded) {
        xmlFree(decoder.out);
        return nullptr;
    }
    decoder.out[decoder.produced] = 0;
    return decoder.out;
}
