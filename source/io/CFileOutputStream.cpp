/*
 * Hands the answer's bytes to a borrowed stdio stream and returns fwrite's count.
 */
#include "io/CFileOutputStream.h"

CFileOutputStream::CFileOutputStream(FILE* file) : file_(file != nullptr ? file : stdout) {}

int CFileOutputStream::Write(const void* data, size_t length)
{
    if (length == 0)
        return 0;
    return static_cast<int>(fwrite(data, 1, length, file_));
}
