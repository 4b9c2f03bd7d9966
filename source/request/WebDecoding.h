// Request text in an encoding that the request named, to UTF-8, the way
// browsers decode it.
#ifndef PELM_WEBDECODING_H
#define PELM_WEBDECODING_H

#include <libxml/xmlstring.h>
#include <stddef.h>

#include "request/CEncodingHandlers.h"
#include "request/WebEncodings.h"

// The UTF-8 form of the length bytes of text, owned by the caller; null when
// a byte or sequence is not one of the encoding's, when a character is cut
// off at the end, or when out of memory: a partial result is never given.
xmlChar* DecodeWeb(const SWebEncoding* encoding, const xmlChar* text, size_t length, CEncodingHandlers* handlers);

#endif
