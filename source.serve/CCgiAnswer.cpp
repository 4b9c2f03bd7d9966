/*
 * Splits a CGI program's output into status, headers and body. Parse walks the header lines up to
 * the first empty one and gives each to AddLine, which keeps the status as a number and copies any
 * other line into its own slot of lines_. Only the body still points into the caller's bytes. An
 * object is good for one Parse, because nothing resets the header count.
 */
#include "CCgiAnswer.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

bool CCgiAnswer::AddLine(const char* line, size_t length)
{
    const char* colon = static_cast<const char*>(memchr(line, ':', length));
    if (colon == nullptr || colon == line || length >= kLongestLine)
        return false;
    size_t nameLength = static_cast<size_t>(colon - line);
    const char* value = colon + 1;
    while (value < line + length && (*value == ' ' || *value == '\t'))
        value++;
    size_t valueLength = static_cast<size_t>(line + length - value);
    if (strncasecmp(line, "Status", nameLength) == 0 && nameLength == 6) {
        unsigned long status = strtoul(value, nullptr, 10);
        if (status < 100 || status > 999)
            return false;
        status_ = static_cast<unsigned int>(status);
        return true;
    }
    if (count_ == kMostHeaders)
        return false;
    // The name, a NUL in the colon's place, the value and its NUL take at most length + 1 bytes,
    // which fits because length is below kLongestLine.
    char* copy = lines_[count_];
    memcpy(copy, line, nameLength);
    copy[nameLength] = '\0';
    memcpy(copy + nameLength + 1, value, valueLength);
    copy[nameLength + 1 + valueLength] = '\0';
    names_[count_] = copy;
    values_[count_] = copy + nameLength + 1;
    count_++;
    return true;
}

bool CCgiAnswer::Parse(const char* data, size_t length)
{
    bool located = false, statusGiven = false;
    size_t at = 0;
    while (at < length) {
        const char* end = static_cast<const char*>(memchr(data + at, '\n', length - at));
        if (end == nullptr)
            return false;
        size_t lineLength = static_cast<size_t>(end - (data + at));
        if (lineLength > 0 && data[at + lineLength - 1] == '\r')
            lineLength--;
        size_t next = static_cast<size_t>(end - data) + 1;
        if (lineLength == 0) {
            body_ = data + next;
            bodyLength_ = length - next;
            if (located && !statusGiven)
                status_ = 302;
            return true;
        }
        // Noted for the whole block, so a Status after the Location still prevents the 302 set at
        // its end.
        statusGiven = statusGiven || strncasecmp(data + at, "Status:", 7) == 0;
        located = located || strncasecmp(data + at, "Location:", 9) == 0;
        if (!AddLine(data + at, lineLength))
            return false;
        at = next;
    }
    return false;
}
