// The response stream of a FastCGI request: its output stream, which
// libfcgi buffers and sends as records. It keeps the start of the header,
// so that the server can count the answer by its status.
#ifndef PELM_CFCGIOUTPUTSTREAM_H
#define PELM_CFCGIOUTPUTSTREAM_H

#include <fcgiapp.h>

#include "io/COutputStream.h"

class CFcgiOutputStream : public COutputStream {
public:
    // The stream is borrowed; libfcgi closes it when the request finishes.
    explicit CFcgiOutputStream(FCGX_Stream* stream) : stream_(stream), head_(), headLength_(0) {}

    int Write(const void* data, size_t length) override;

    // The status of the answer written: its "Status:" header, 200 without
    // one, 0 when nothing was written.
    int Status() const;

private:
    enum { kHeadBytes = 1024 };

    FCGX_Stream* stream_;
    char head_[kHeadBytes + 1];
    size_t headLength_;
};

#endif
