// A growable run of bytes: a request body, or what a page's run wrote.
#ifndef PELM_CBYTEBUFFER_H
#define PELM_CBYTEBUFFER_H

#include <stddef.h>

class CByteBuffer {
public:
    CByteBuffer() : data_(nullptr), length_(0), capacity_(0) {}
    ~CByteBuffer();
    CByteBuffer(const CByteBuffer&) = delete;
    CByteBuffer& operator=(const CByteBuffer&) = delete;

    // False when out of memory; the bytes held so far stay.
    bool Append(const void* data, size_t length);

    const char* Data() const { return data_; }
    size_t Length() const { return length_; }

private:
    char* data_;
    size_t length_;
    size_t capacity_;
};

#endif
