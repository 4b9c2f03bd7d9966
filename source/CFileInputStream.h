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
    // Opens the file without the read guard.
    bool OpenFile();

    FILE* file_;

private:
    // The stdio buffer of the open file; none while closed.
    char* buffer_;
};

// Run with the path before a file is opened for reading: the store there
// finishes a commit that a killed writer left halfway. False fails the open.
// Every reader of files goes through it: file streams, and the documents,
// stylesheets and entities that the XML libraries load themselves.
typedef bool (*ReadGuard)(const char* path);
void InstallReadGuard(ReadGuard guard);
// The installed guard for the local file that uri names (a path, or a
// file: URI); true for other URIs and when no guard is installed.
bool GuardUriRead(const char* uri);

// Opens path with mode, up to 5 attempts 1 ms apart; null when all failed.
FILE* OpenWithRetries(const char* path, const char* mode);
void SleepMilliseconds(int milliseconds);

#endif
