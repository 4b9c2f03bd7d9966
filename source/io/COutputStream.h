// The response stream: an abstract byte sink and the writers built on it.
#ifndef PELM_COUTPUTSTREAM_H
#define PELM_COUTPUTSTREAM_H

#include <libxml/xmlstring.h>
#include <stddef.h>

class COutputStream {
public:
    virtual ~COutputStream() = default;
    virtual int Write(const void* data, size_t length) = 0;

    // A UTF-8 string; a null text writes nothing.
    int WriteText(const xmlChar* text);
    // A NUL-terminated byte string; must be present.
    int WriteString(const char* text);
    // The value between quotation marks, those inside it as "&quot;"; no
    // other escaping.
    void WriteQuotedValue(const xmlChar* value);
    // The escapes of the error page: space, '"', '&', '<', '>'.
    void WriteHtmlEscaped(const char* text);
    // '&', '<', '>' and '"' escaped; spaces kept.
    void WriteMarkupEscaped(const char* text);
};

#endif
