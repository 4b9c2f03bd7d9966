// The response stream of a FastCGI request: its output stream, which
// libfcgi buffers and sends as records.
#ifndef PELM_CFCGIOUTPUTSTREAM_H
#define PELM_CFCGIOUTPUTSTREAM_H

#include <fcgiapp.h>

#include "COutputStream.h"

class CFcgiOutputStream : public COutputStream {
public:
    // The stream is borrowed; libfcgi closes it when the request finishes.
    explicit CFcgiOutputStream(FCGX_Stream* stream) : stream_(stream) {}

    int Write(const void* data, size_t length) override;

private:
    FCGX_Stream* stream_;
};

#endif
