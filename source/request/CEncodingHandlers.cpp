/*
 * Opens iconv descriptors to UTF-8 on demand and decodes single-byte encodings into a table of 256
 * code points. A closed slot holds (iconv_t)-1, which Open tests for and Release restores, so a
 * slot can be used again after a release. Filling the table uses a descriptor of its own, and
 * Release leaves the table as it is.
 */
#include "request/CEncodingHandlers.h"

#include <initializer_list>
#include <string.h>

#include "base/XmlText.h"
#include "request/WebEncodings.h"

iconv_t CEncodingHandlers::Open(iconv_t* descriptor, const char* from)
{
    // A failed iconv_open leaves the slot closed, so the next call tries again.
    if (*descriptor == Closed())
        *descriptor = iconv_open("UTF-8", from);
    return *descriptor;
}

iconv_t CEncodingHandlers::Other(const char* name)
{
    if (other_ != Closed() && strcmp(otherName_, name) != 0) {
        iconv_close(other_);
        other_ = Closed();
    }
    // Only the pointer is kept, so name must stay valid until another name or Release replaces it.
    otherName_ = name;
    return Open(&other_, name);
}

const uint32_t* CEncodingHandlers::SingleByteTable(const SWebEncoding* encoding)
{
    if (tableOf_ != encoding)
        FillTable(encoding);
    return table_;
}

// The code point of one byte as the C library decodes it, or kNoCharacter.
static uint32_t DecodeByte(iconv_t descriptor, unsigned char byte)
{
    char in[1] = {static_cast<char>(byte)};
    unsigned char out[8];
    char* input = in;
    char* output = AsText(out);
    size_t inputLeft = 1;
    size_t outputLeft = sizeof out;
    // Puts the descriptor back in its initial state, so that an earlier byte that failed cannot
    // affect this one.
    iconv(descriptor, nullptr, nullptr, nullptr, nullptr);
    if (iconv(descriptor, &input, &inputLeft, &output, &outputLeft) == static_cast<size_t>(-1) || inputLeft != 0)
        return CEncodingHandlers::kNoCharacter;
    size_t produced = sizeof out - outputLeft;
    // One character of at most three UTF-8 bytes: every single-byte
    // encoding stays in the Basic Multilingual Plane.
    if (produced == 1)
        return out[0];
    // For example, 0xC3 0xA9 gives (3 << 6) | 0x29 = 0xE9.
    if (produced == 2)
        return ((out[0] & 0x1Fu) << 6) | (out[1] & 0x3Fu);
    if (produced == 3)
        return ((out[0] & 0x0Fu) << 12) | ((out[1] & 0x3Fu) << 6) | (out[2] & 0x3Fu);
    return CEncodingHandlers::kNoCharacter;
}

void CEncodingHandlers::FillTable(const SWebEncoding* encoding)
{
    tableOf_ = encoding;
    for (unsigned byte = 0; byte < 0x80; byte++)
        table_[byte] = byte;
    iconv_t descriptor = iconv_open("UTF-8", encoding->iconvName);
    for (unsigned byte = 0x80; byte < 0x100; byte++) {
        uint32_t codePoint = kNoCharacter;
        if (descriptor != Closed())
            codePoint = DecodeByte(descriptor, static_cast<unsigned char>(byte));
        // With controlsFill set, a byte from 0x80 to 0x9F without a character stands for itself.
        if (codePoint == kNoCharacter && encoding->controlsFill && byte <= 0x9F)
            codePoint = byte;
        table_[byte] = codePoint;
    }
    if (descriptor != Closed())
        iconv_close(descriptor);
    // Applied last, so that a mend overrides both the C library's answer and the filling; a zero
    // byte ends the list.
    for (const SByteMend* mend = encoding->mends; mend != nullptr && mend->byte != 0; mend++)
        table_[mend->byte] = mend->codePoint;
}

void CEncodingHandlers::Release()
{
    for (iconv_t* descriptor : {&cp932_, &jisX0212_, &other_}) {
        if (*descriptor != Closed())
            iconv_close(*descriptor);
        *descriptor = Closed();
    }
    otherName_ = nullptr;
}
