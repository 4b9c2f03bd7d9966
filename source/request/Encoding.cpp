// Encoding detection and conversion of request fields to UTF-8. Nothing here
// fails: what cannot be converted comes back as an unchanged copy.
#include "request/Encoding.h"

#include <errno.h>
#include <libxml/globals.h>
#include <string.h>

#include "base/XmlText.h"
#include "request/JapaneseDecoding.h"
#include "base/Utf8.h"

xmlCharEncoding DetectEncoding(const xmlChar* text)
{
    if (text == nullptr || IsUtf8(text))
        return XML_CHAR_ENCODING_UTF8;
    // The first byte that decides wins. A lead byte that could belong to
    // either encoding hands the decision to the byte after it.
    for (const xmlChar* byte = text; *byte != 0; byte++) {
        xmlChar next = byte[1];
        if (*byte == 0x1B && next == '$')
            return XML_CHAR_ENCODING_2022_JP;
        if (*byte < 0x80)
            continue;
        if (*byte <= 0x9F && *byte != 0x80)
            return XML_CHAR_ENCODING_SHIFT_JIS;
        if (*byte >= 0xA1 && *byte <= 0xDF)
            return XML_CHAR_ENCODING_EUC_JP;
        if (next <= 0xA0)
            return XML_CHAR_ENCODING_SHIFT_JIS;
    }
    // Unreachable for a text that failed the UTF-8 check: its last byte at or
    // above 0x80 is followed by a lower byte or the terminator.
    return XML_CHAR_ENCODING_UTF8;
}

int IconvConvert(iconv_t descriptor, unsigned char* output, int* outputLength,
                 const unsigned char* input, int* inputLength)
{
    size_t inputLeft = input != nullptr ? static_cast<size_t>(*inputLength) : 0;
    size_t outputLeft = static_cast<size_t>(*outputLength);
    char* in = AsText(const_cast<unsigned char*>(input));
    char* out = AsText(output);
    size_t result = iconv(descriptor, input != nullptr ? &in : nullptr, &inputLeft, &out, &outputLeft);
    if (input != nullptr) {
        *inputLength -= static_cast<int>(inputLeft);
        *outputLength -= static_cast<int>(outputLeft);
    } else {
        *inputLength = 0;
        *outputLength = 0;
    }
    if (inputLeft == 0 && result != static_cast<size_t>(-1))
        return 0;
    if (errno == EILSEQ)
        return -2;
    if (errno == E2BIG)
        return -1;
    return -3;
}

xmlChar* ConvertToUtf8(const xmlChar* text, xmlCharEncoding encoding, CEncodingHandlers* kept)
{
    if (encoding != XML_CHAR_ENCODING_SHIFT_JIS && encoding != XML_CHAR_ENCODING_EUC_JP &&
        encoding != XML_CHAR_ENCODING_2022_JP)
        return xmlStrdup(text);
    CEncodingHandlers local;
    xmlChar* converted = DecodeJapanese(text, strlen(AsText(text)), encoding,
                                        kept != nullptr ? kept : &local);
    if (converted != nullptr)
        return converted;
    return xmlStrdup(text);
}
