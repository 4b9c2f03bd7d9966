// Fuzzes encoding detection and conversion of one request field: a field is
// judged UTF-8 exactly when it is well-formed UTF-8, the result is never a
// partial conversion, a conversion gives UTF-8, the decoders of named
// encodings give UTF-8 or nothing, and iconv runs with too little room
// report it instead of writing past the buffer.
#include <iconv.h>
#include <libxml/globals.h>
#include <libxml/xmlstring.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

#include "request/Encoding.h"
#include "FuzzSandbox.h"
#include "base/Utf8.h"
#include "request/WebDecoding.h"

namespace {

const xmlCharEncoding kEncodings[] = {XML_CHAR_ENCODING_UTF8, XML_CHAR_ENCODING_SHIFT_JIS,
                                      XML_CHAR_ENCODING_EUC_JP, XML_CHAR_ENCODING_2022_JP};
const char* const kIconvNames[] = {"SHIFT_JIS", "EUC-JP", "ISO-2022-JP"};
// One label of each way of decoding, and the encodings with mended tables.
const char* const kLabels[] = {"utf-8", "shift_jis", "windows-1252", "windows-1255", "koi8-u", "gb18030",
                               "big5", "euc-kr", "x-user-defined"};

bool Same(const xmlChar* a, const xmlChar* b)
{
    return strcmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b)) == 0;
}

void CheckConversion(const xmlChar* text, xmlCharEncoding encoding, CEncodingHandlers* kept)
{
    xmlChar* converted = ConvertToUtf8(text, encoding, kept);
    if (converted == nullptr)
        abort();
    if (!Same(converted, text) && !IsUtf8(converted))
        abort();
    xmlFree(converted);
}

// An output buffer of exactly room bytes, so that any write past it is seen.
void CheckIconv(const char* encoding, const xmlChar* text, int room)
{
    iconv_t descriptor = iconv_open("UTF-8", encoding);
    if (descriptor == reinterpret_cast<iconv_t>(-1))
        return;
    std::vector<unsigned char> output(room > 0 ? static_cast<size_t>(room) : 1u);
    int outputLength = room;
    int length = static_cast<int>(strlen(reinterpret_cast<const char*>(text)));
    int inputLength = length;
    int result = IconvConvert(descriptor, output.data(), &outputLength, text, &inputLength);
    iconv_close(descriptor);
    if (inputLength < 0 || inputLength > length || outputLength < 0 || outputLength > room)
        abort();
    if (result == 0 && inputLength != length)
        abort();
    if (result != 0 && result != -1 && result != -2 && result != -3)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    (void)argc;
    (void)argv;
    CFuzzSandbox::Initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte sizes the iconv buffer; the rest, up to a NUL, is the
    // field as url-decoding leaves it.
    int room = data[0];
    std::string field(reinterpret_cast<const char*>(data + 1), size - 1);
    const xmlChar* text = reinterpret_cast<const xmlChar*>(field.c_str());
    xmlCharEncoding detected = DetectEncoding(text);
    // UTF-8 exactly when it is UTF-8 by the strict reading.
    if (IsUtf8(text) != (detected == XML_CHAR_ENCODING_UTF8))
        abort();
    // Kept across the conversions of one input, as a request keeps them.
    CEncodingHandlers kept;
    xmlChar* converted = ConvertToUtf8(text, detected, &kept);
    if (converted == nullptr)
        abort();
    xmlFree(converted);
    for (xmlCharEncoding encoding : kEncodings)
        CheckConversion(text, encoding, &kept);
    for (const char* name : kIconvNames)
        CheckIconv(name, text, room);
    for (const char* label : kLabels) {
        xmlChar* decoded = DecodeWeb(WebEncodingOfLabel(label, strlen(label)), text, field.size() > 0 ?
                                     strlen(reinterpret_cast<const char*>(text)) : 0, &kept);
        if (decoded != nullptr && !IsUtf8(decoded))
            abort();
        xmlFree(decoded);
    }
    return 0;
}
