#include "base/Utf8.h"

#include <libxml/globals.h>
#include <string.h>

#include "base/XmlText.h"

// The second byte's range depends on the lead byte: that is where overlong
// forms, surrogates and values above U+10FFFF are shut out; every later
// byte is a plain continuation byte.
static bool SecondByteFits(xmlChar lead, xmlChar second)
{
    switch (lead) {
    case 0xE0:
        return second >= 0xA0 && second <= 0xBF;
    case 0xED:
        return second >= 0x80 && second <= 0x9F;
    case 0xF0:
        return second >= 0x90 && second <= 0xBF;
    case 0xF4:
        return second >= 0x80 && second <= 0x8F;
    default:
        return second >= 0x80 && second <= 0xBF;
    }
}

// Bytes in the sequence that lead starts; 0 for a byte that cannot start one
// (a continuation byte, 0xC0, 0xC1, 0xF5 and above).
static int SequenceLength(xmlChar lead)
{
    if (lead < 0x80)
        return 1;
    if (lead < 0xC2)
        return 0;
    if (lead < 0xE0)
        return 2;
    if (lead < 0xF0)
        return 3;
    if (lead < 0xF5)
        return 4;
    return 0;
}

int DecodeUtf8(const xmlChar* text, int* length)
{
    xmlChar lead = text[0];
    int count = SequenceLength(lead);
    if (count == 0)
        return -1;
    if (count == 1) {
        *length = 1;
        return lead;
    }
    if (!SecondByteFits(lead, text[1]))
        return -1;
    static const int kLeadMask[] = {0, 0, 0x1F, 0x0F, 0x07};
    int value = lead & kLeadMask[count];
    for (int i = 1; i < count; i++) {
        // The terminator is no continuation byte, so a cut sequence stops here.
        if ((text[i] & 0xC0) != 0x80)
            return -1;
        value = (value << 6) | (text[i] & 0x3F);
    }
    *length = count;
    return value;
}

bool IsUtf8(const xmlChar* text)
{
    if (text == nullptr)
        return true;
    while (*text != 0) {
        int length;
        if (DecodeUtf8(text, &length) < 0)
            return false;
        text += length;
    }
    return true;
}

// The bytes of an ill-formed part at text: the lead byte and the
// continuation bytes after it that still fit the sequence it begins.
static int IllFormedLength(const xmlChar* text)
{
    int count = SequenceLength(text[0]);
    if (count == 0 || !SecondByteFits(text[0], text[1]))
        return 1;
    int length = 2;
    while (length < count && (text[length] & 0xC0) == 0x80)
        length++;
    return length;
}

xmlChar* ReplaceInvalidUtf8(const xmlChar* text)
{
    if (text == nullptr)
        return nullptr;
    static const xmlChar kReplacement[] = {0xEF, 0xBF, 0xBD};
    // At worst each byte becomes the three of U+FFFD.
    size_t size = strlen(AsText(text));
    xmlChar* copy = static_cast<xmlChar*>(xmlMalloc(size * sizeof kReplacement + 1));
    if (copy == nullptr)
        return nullptr;
    xmlChar* out = copy;
    while (*text != 0) {
        int length;
        if (DecodeUtf8(text, &length) >= 0) {
            memcpy(out, text, static_cast<size_t>(length));
            out += length;
        } else {
            length = IllFormedLength(text);
            memcpy(out, kReplacement, sizeof kReplacement);
            out += sizeof kReplacement;
        }
        text += length;
    }
    *out = 0;
    return copy;
}
