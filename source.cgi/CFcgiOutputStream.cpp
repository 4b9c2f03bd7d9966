/*
 * Passes the response on to the FastCGI stream while keeping its first 1024 bytes. Write() copies
 * into head_ before it sends, so Status() can still report the status of an answer whose sending
 * failed. Status() parses a copy and leaves the stream alone.
 */
#include "CFcgiOutputStream.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

int CFcgiOutputStream::Write(const void* data, size_t length)
{
    const char* bytes = static_cast<const char*>(data);
    if (headLength_ < kHeadBytes) {
        // Only the free part of head_ is filled: with 1000 bytes kept, a write of 100 adds 24.
        size_t kept = length < kHeadBytes - headLength_ ? length : kHeadBytes - headLength_;
        memcpy(head_ + headLength_, bytes, kept);
        headLength_ += kept;
    }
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

int CFcgiOutputStream::Status() const
{
    if (headLength_ == 0)
        return 0;
    char head[kHeadBytes + 1];
    memcpy(head, head_, headLength_);
    head[headLength_] = '\0';
    // Header lines end with a line feed; the first empty line ends them.
    for (char* line = head; *line != '\0' && *line != '\n' && *line != '\r';) {
        // The case of the name is ignored; "Status: 404 Not Found" gives 404, as atoi() stops at
        // the space.
        if (strncasecmp(line, "Status:", 7) == 0)
            return atoi(line + 7 + strspn(line + 7, " \t"));
        char* end = strchr(line, '\n');
        if (end == nullptr)
            break;
        line = end + 1;
    }
    return 200;
}
