// Encoding detection and conversion of request fields to UTF-8. Nothing here
// fails: what cannot be converted comes back as an unchanged copy.
#include "Encoding.h"

#include <errno.h>
#include <libxml/globals.h>
#include <limits.h>
#include <string.h>

#include "Utf8.h"

xmlChar* ToUtf8(const xmlChar* text)
{
    if (text == nullptr)
        return nullptr;
    return ConvertToUtf8(text, DetectEncoding(text));
}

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
    char* in = reinterpret_cast<char*>(const_cast<unsigned char*>(input));
    char* out = reinterpret_cast<char*>(output);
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

// Handlers of the request's encodings, opened on first use and kept until
// ReleaseEncodingHandlers: opening iconv costs more than converting a field.
static const xmlCharEncoding kKeptEncodings[] = {
    XML_CHAR_ENCODING_SHIFT_JIS, XML_CHAR_ENCODING_EUC_JP, XML_CHAR_ENCODING_2022_JP};
static xmlCharEncodingHandlerPtr g_keptHandlers[3];

static xmlCharEncodingHandlerPtr* KeptHandler(xmlCharEncoding encoding)
{
    for (size_t i = 0; i < sizeof kKeptEncodings / sizeof kKeptEncodings[0]; i++) {
        if (kKeptEncodings[i] == encoding)
            return &g_keptHandlers[i];
    }
    return nullptr;
}

void ReleaseEncodingHandlers()
{
    for (xmlCharEncodingHandlerPtr& handler : g_keptHandlers) {
        if (handler != nullptr)
            xmlCharEncCloseFunc(handler);
        handler = nullptr;
    }
}

static int RunHandler(xmlCharEncodingHandlerPtr handler, unsigned char* output, int* outputLength,
                      const unsigned char* input, int* inputLength)
{
    if (handler->input != nullptr)
        return handler->input(output, outputLength, input, inputLength);
    if (handler->iconv_in == nullptr)
        return -3;
    // A kept descriptor may still be in the shift state of the last text.
    iconv(handler->iconv_in, nullptr, nullptr, nullptr, nullptr);
    return IconvConvert(handler->iconv_in, output, outputLength, input, inputLength);
}

// The converted text, or null when the handler could not convert all of it.
static xmlChar* Convert(xmlCharEncodingHandlerPtr handler, const xmlChar* text)
{
    size_t length = strlen(reinterpret_cast<const char*>(text));
    // Three output bytes per input byte fit every valid text of the three
    // encodings (a half-width katakana byte becomes three UTF-8 bytes).
    if (length > static_cast<size_t>(INT_MAX - 1) / 3)
        return nullptr;
    int room = static_cast<int>(3 * length + 1);
    unsigned char* output = static_cast<unsigned char*>(xmlMalloc(room));
    if (output == nullptr)
        return nullptr;
    int outputLength = room;
    int inputLength = static_cast<int>(length);
    int result = RunHandler(handler, output, &outputLength, text, &inputLength);
    xmlChar* converted = nullptr;
    if (result == 0 && inputLength == static_cast<int>(length))
        converted = xmlStrndup(output, outputLength);
    xmlFree(output);
    return converted;
}

xmlChar* ConvertToUtf8(const xmlChar* text, xmlCharEncoding encoding)
{
    xmlCharEncodingHandlerPtr* kept = KeptHandler(encoding);
    xmlCharEncodingHandlerPtr handler = kept != nullptr ? *kept : nullptr;
    if (handler == nullptr)
        handler = xmlGetCharEncodingHandler(encoding);
    if (handler == nullptr)
        return xmlStrdup(text);
    xmlChar* converted = Convert(handler, text);
    if (kept != nullptr)
        *kept = handler;
    else
        xmlCharEncCloseFunc(handler);
    if (converted != nullptr)
        return converted;
    return xmlStrdup(text);
}
