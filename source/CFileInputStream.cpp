/*
 * Backs an input stream with a stdio file, where a null file_ marks the closed state that Read and
 * Close test for.
 */
#include "CFileInputStream.h"

#include <time.h>

enum { kOpenAttempts = 5 };

void SleepMilliseconds(int milliseconds)
{
    // tv_nsec must stay below one billion, so whole seconds are split off: 1500 gives 1 s and
    // 500000000 ns.
    struct timespec pause = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    nanosleep(&pause, nullptr);
}

FILE* OpenWithRetries(const char* path, const char* mode)
{
    for (int attempt = 1;; attempt++) {
        FILE* file = fopen(path, mode);
        // The last attempt returns without a pause, so a failing open sleeps four times.
        if (file != nullptr || attempt == kOpenAttempts)
            return file;
        SleepMilliseconds(1);
    }
}

CFileInputStream::CFileInputStream(const xmlChar* path) : CInputStream(path), file_(nullptr) {}

CFileInputStream::~CFileInputStream()
{
    Close();
}

bool CFileInputStream::Open()
{
    if (GetPath() == nullptr)
        return false;
    file_ = OpenWithRetries(reinterpret_cast<const char*>(GetPath()), "rb");
    return file_ != nullptr;
}

int CFileInputStream::Read(void* buffer, size_t size)
{
    if (file_ == nullptr)
        return -1;
    return static_cast<int>(fread(buffer, 1, size, file_));
}

void CFileInputStream::Close()
{
    if (file_ == nullptr)
        return;
    fclose(file_);
    file_ = nullptr;
}
