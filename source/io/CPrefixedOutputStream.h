// A response stream that puts a text of its own ahead of the first bytes
// written through it: a header line that every answer of a request carries,
// the page's and the error page alike, without either knowing of it.
#ifndef PELM_CPREFIXEDOUTPUTSTREAM_H
#define PELM_CPREFIXEDOUTPUTSTREAM_H

#include "io/COutputStream.h"

class CPrefixedOutputStream : public COutputStream {
public:
    // Both borrowed; prefix is written once, before the first Write of a
    // length above 0. An answer that writes nothing gets no prefix either.
    CPrefixedOutputStream(COutputStream* output, const char* prefix);

    int Write(const void* data, size_t length) override;

private:
    COutputStream* output_;
    const char* prefix_;
    bool started_;
};

#endif
