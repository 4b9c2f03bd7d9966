// Decoding of Shift_JIS, EUC-JP and ISO-2022-JP the way browsers encode
// forms in them: all three share the table of Windows code page 932, so the
// NEC and IBM extensions ("①", "㈱", "髙") convert and 0x8160 is U+FF5E.
#ifndef PELM_JAPANESEDECODING_H
#define PELM_JAPANESEDECODING_H

#include <libxml/encoding.h>
#include <libxml/xmlstring.h>
#include <stddef.h>

#include "request/CEncodingHandlers.h"

// The UTF-8 form of the length bytes of text in encoding (one of the three),
// owned by the caller; null when the text is not valid in that encoding,
// when a character is cut off at its end, or when out of memory. The
// descriptors are taken from handlers, where they stay open.
xmlChar* DecodeJapanese(const xmlChar* text, size_t length, xmlCharEncoding encoding, CEncodingHandlers* handlers);

#endif
