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
    if (size_ + length > capacity_) {
        size_t capacity = capacity_ == 0 ? 4096 : capacity_;
        while (capacity < size_ + length)
            capacity *= 2;
        char* grown = static_cast<char*>(realloc(data_, capacity));
        if (grown == nullptr)
            return false;
        data_ = grown;
        capacity_ = capacity;
    }
    memcpy(data_ + size_, data, length);
    size_ += length;
    return true;
}

bool CByteBuffer::AppendText(const char* text)
{
    return Append(text, strlen(text));
}
