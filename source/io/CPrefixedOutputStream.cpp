/*
 * Holds the prefix back until the first Write with bytes in it, then passes data on unchanged.
 */
#include "io/CPrefixedOutputStream.h"

CPrefixedOutputStream::CPrefixedOutputStream(COutputStream* output, const char* prefix)
    : output_(output), prefix_(prefix), started_(false)
{
}

int CPrefixedOutputStream::Write(const void* data, size_t length)
{
    if (length == 0)
        return 0;
    if (!started_) {
        started_ = true;
        output_->WriteString(prefix_);
    }
    // The result is that of the caller's data alone, without the prefix.
    return output_->Write(data, length);
}
