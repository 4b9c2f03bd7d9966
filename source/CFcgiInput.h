// The form body of a FastCGI request: its input stream.
#ifndef PELM_CFCGIINPUT_H
#define PELM_CFCGIINPUT_H

#include <fcgiapp.h>

#include "CRequestInput.h"

class CFcgiInput : public CRequestInput {
public:
    // The stream is borrowed; libfcgi closes it when the request finishes.
    explicit CFcgiInput(FCGX_Stream* stream) : stream_(stream), taken_(0) {}

    size_t Read(char* buffer, size_t size) override;
    // The body bytes read so far.
    size_t Taken() const { return taken_; }

private:
    FCGX_Stream* stream_;
    size_t taken_;
};

#endif
