// The form body of a FastCGI request: its input stream.
#ifndef PELM_CFCGIINPUT_H
#define PELM_CFCGIINPUT_H

#include <fcgiapp.h>

#include "CRequestInput.h"

class CFcgiInput : public CRequestInput {
public:
    // The stream is borrowed; libfcgi closes it when the request finishes.
    explicit CFcgiInput(FCGX_Stream* stream) : stream_(stream) {}

    size_t Read(char* buffer, size_t size) override;

private:
    FCGX_Stream* stream_;
};

#endif
