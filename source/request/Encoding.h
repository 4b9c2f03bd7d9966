// The encoding of one request field that the request does not name (UTF-8,
// Shift_JIS, EUC-JP or ISO-2022-JP), guessed from its bytes, and its
// conversion to UTF-8. Named encodings are in WebEncodings.h.
#ifndef PELM_ENCODING_H
#define PELM_ENCODING_H

#include <iconv.h>
#include <libxml/encoding.h>
#include <libxml/xmlstring.h>
#include <stddef.h>

#include "request/CEncodingHandlers.h"

// XML_CHAR_ENCODING_UTF8, _SHIFT_JIS, _EUC_JP or _2022_JP.
xmlCharEncoding DetectEncoding(const xmlChar* text);

// The whole text converted from encoding to UTF-8, or an unchanged copy: a
// partial conversion is never returned. Owned by the caller; null only when
// out of memory. The decoders are taken from and left open in kept; null
// opens and closes them here.
xmlChar* ConvertToUtf8(const xmlChar* text, xmlCharEncoding encoding, CEncodingHandlers* kept = nullptr);

// One iconv run in the calling convention of the XML library's conversion
// functions: on return the lengths hold the bytes consumed and produced.
// 0 on success; -2 for an invalid sequence, -1 for too little room, -3 for
// anything else (such as a character cut off at the end).
int IconvConvert(iconv_t descriptor, unsigned char* output, int* outputLength,
                 const unsigned char* input, int* inputLength);

#endif
