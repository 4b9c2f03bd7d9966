#include "CFcgiOutputStream.h"

#include <limits.h>

int CFcgiOutputStream::Write(const void* data, size_t length)
{
    const char* bytes = static_cast<const char*>(data);
    size_t written = 0;
    // FCGX_PutStr takes an int length; a transform result can be larger.
    while (written < length) {
        size_t piece = length - written < INT_MAX ? length - written : INT_MAX;
        int put = FCGX_PutStr(bytes + written, static_cast<int>(piece), stream_);
        if (put < 0)
            break;
        written += static_cast<size_t>(put);
    }
    return static_cast<int>(written);
}
