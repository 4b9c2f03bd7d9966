/*
 * Keeps the bytes in one reallocated block, with a terminator rewritten after each change of
 * length.
 */
#include "base/CByteBuffer.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

CByteBuffer::~CByteBuffer()
{
    free(data_);
}

// Doubling keeps the copies of a growing buffer to about its final size.
bool CByteBuffer::Reserve(size_t more)
{
    // Strictly less, to spare a byte for the terminator: with size 256 and length 200, 55 more fit
    // and 56 grow the block.
    if (size_ > 0 && more < size_ - length_)
        return true;
    // Keeps the doubling below from overflowing.
    if (more > SIZE_MAX / 2 - length_ - 1)
        return false;
    size_t size = size_ > 0 ? size_ : 256;
    while (size - length_ <= more)
        size *= 2;
    char* data = static_cast<char*>(realloc(data_, size));
    // The old block and its contents remain valid.
    if (data == nullptr)
        return false;
    data_ = data;
    size_ = size;
    data_[length_] = '\0';
    return true;
}

bool CByteBuffer::Append(const char* bytes, size_t length)
{
    if (!Reserve(length))
        return false;
    memcpy(data_ + length_, bytes, length);
    Grow(length);
    return true;
}

void CByteBuffer::Grow(size_t length)
{
    length_ += length;
    data_[length_] = '\0';
}

void CByteBuffer::Consume(size_t count)
{
    if (count >= length_) {
        SetLength(0);
        return;
    }
    // The two ranges may overlap, which memcpy does not allow.
    memmove(data_, data_ + count, length_ - count);
    SetLength(length_ - count);
}

void CByteBuffer::SetLength(size_t length)
{
    length_ = length;
    if (data_ != nullptr)
        data_[length_] = '\0';
}
