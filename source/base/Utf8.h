// A strict reading of UTF-8 (RFC 3629), of the program's own: the XML
// library's checks take a continuation byte for a lead byte, and text they
// let through can make a stored file unreadable.
#ifndef PELM_UTF8_H
#define PELM_UTF8_H

#include <libxml/xmlstring.h>

// The code point of the sequence that starts text, with its byte count in
// *length; -1 when the bytes there are no well-formed sequence: a stray or
// missing continuation byte, an overlong form, a surrogate, a value above
// U+10FFFF, or a sequence cut short by the terminator.
int DecodeUtf8(const xmlChar* text, int* length);

// Every byte up to the terminator belongs to a well-formed sequence. Null
// is the empty text.
bool IsUtf8(const xmlChar* text);

// A copy of text, owned by the caller, in which every ill-formed part (each
// longest run of bytes that begins a sequence but does not finish it, or a
// byte that begins none) is U+FFFD. Null for a null text or when out of
// memory.
xmlChar* ReplaceInvalidUtf8(const xmlChar* text);

#endif
