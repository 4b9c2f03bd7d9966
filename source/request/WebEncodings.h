// The encodings a browser may name for a form (the charset parameter of the
// content type, or the _charset_ field), by the labels the web uses, each
// with how it is decoded: by the program's Japanese decoders, by the C
// library's iconv, or by a byte table built from iconv and mended where the
// web's tables differ from the C library's.
#ifndef PELM_WEBENCODINGS_H
#define PELM_WEBENCODINGS_H

#include <libxml/encoding.h>
#include <stddef.h>

enum EDecoder {
    kDecoderUtf8,
    // Shift_JIS, EUC-JP and ISO-2022-JP (JapaneseDecoding.h).
    kDecoderJapanese,
    // One byte, one character: a table of 256 code points.
    kDecoderSingleByte,
    // iconv itself, for the multi-byte encodings of China and Korea.
    kDecoderIconv,
    // iconv's GB18030 after the two sequences that the web reads otherwise
    // are rewritten (WebDecoding.cpp).
    kDecoderGb18030,
    // Bytes 0x80 to 0xFF are U+F780 to U+F7FF.
    kDecoderUserDefined
};

// A byte whose character the web's table gives otherwise than the C
// library's; the list ends with a byte of 0.
struct SByteMend {
    unsigned char byte;
    unsigned codePoint;
};

struct SWebEncoding {
    // The encoding's name on the web.
    const char* name;
    EDecoder decoder;
    // The C library's name for it (single-byte and iconv decoders).
    const char* iconvName;
    // For kDecoderJapanese.
    xmlCharEncoding japanese;
    // Single-byte: a byte 0x80 to 0x9F that the C library refuses is the
    // control character of the same number, as on the web.
    bool controlsFill;
    // Single-byte: the bytes that differ; null for none.
    const SByteMend* mends;
};

// The encoding a label names, in any ASCII letter case, blanks around it
// ignored; null for an unknown label and for the UTF-16 labels (a form is
// never sent in UTF-16, so such a label says nothing of the bytes).
const SWebEncoding* WebEncodingOfLabel(const char* label, size_t length);

#endif
