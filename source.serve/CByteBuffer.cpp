/*
 * Collects bytes in one block that doubles as needed, keeping the old block when growth fails.
 */
#include "CByteBuffer.h"

#include <stdlib.h>
#include <string.h>

CByteBuffer::~CByteBuffer()
{
    free(data_);
}

bool CByteBuffer::Append(const void* data, size_t length)
{
    if (length == 0)
        return true;
    // Subtracting cannot wrap, as length_ never exceeds capacity_; adding length to length_ could.
    if (length > capacity_ - length_) {
        size_t wanted = capacity_ == 0 ? 4096 : capacity_;
        // With 4000 of 4096 bytes used, 10000 more need 16384.
        while (wanted - length_ < length) {
            if (wanted > static_cast<size_t>(-1) / 2)
                return false;
            wanted *= 2;
        }
        char* grown = static_cast<char*>(realloc(data_, wanted));
        if (grown == nullptr)
            return false;
        data_ = grown;
        capacity_ = wanted;
    }
    memcpy(data_ + length_, data, length);
    length_ += length;
    return true;
}
