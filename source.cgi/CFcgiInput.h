// The form body of a FastCGI request: its input stream.
#ifndef PELM_CFCGIINPUT_H
#define PELM_CFCGIINPUT_H

#include <fcgiapp.h>

#include "CIdleTimer.h"
#include "request/CRequestInput.h"

class CFcgiInput : public CRequestInput {
public:
    // The stream is borrowed; libfcgi closes it when the request finishes.
    // connection is the descriptor it reads from; idle, when not null, bounds
    // each read (borrowed).
    CFcgiInput(FCGX_Stream* stream, int connection, CIdleTimer* idle)
        : stream_(stream), connection_(connection), idle_(idle), taken_(0)
    {
    }

    size_t Read(char* buffer, size_t size) override;
    int Descriptor() const override { return connection_; }
    bool Broken() const override { return FCGX_GetError(stream_) != 0; }
    // The body bytes read so far.
    size_t Taken() const { return taken_; }

private:
    FCGX_Stream* stream_;
    int connection_;
    CIdleTimer* idle_;
    size_t taken_;
};

#endif
