// The response stream on a stdio stream (standard output by default).
#ifndef PELM_CFILEOUTPUTSTREAM_H
#define PELM_CFILEOUTPUTSTREAM_H

#include <stdio.h>

#include "io/COutputStream.h"

class CFileOutputStream : public COutputStream {
public:
    // A null file means standard output. The file is borrowed, never closed.
    explicit CFileOutputStream(FILE* file = nullptr);

    int Write(const void* data, size_t length) override;

private:
    FILE* file_;
};

#endif
