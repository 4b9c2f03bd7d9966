// Reads a local file; the open is retried because a stored file may be in the
// middle of being replaced by another process.
#ifndef PELM_CFILEINPUTSTREAM_H
#define PELM_CFILEINPUTSTREAM_H

#include <stdio.h>

#include "CInputStream.h"

class CFileInputStream : public CInputStream {
public:
    explicit CFileInputStream(const xmlChar* path);
    ~CFileInputStream() override;

    bool Open() override;
    int Read(void* buffer, size_t size) override;
    void Close() override;

protected:
    FILE* file_;

private:
    // The stdio buffer of the open file; none while closed.
    char* buffer_;
};

// Opens path with mode, up to 5 attempts 1 ms apart; null when all failed.
FILE* OpenWithRetries(const char* path, const char* mode);
void SleepMilliseconds(int milliseconds);

#endif
