// A growable run of bytes, for the parts of an answer held back until it is
// known what goes before them.
#ifndef PELM_CBYTEBUFFER_H
#define PELM_CBYTEBUFFER_H

#include <stddef.h>

class CByteBuffer {
public:
    CByteBuffer() : data_(nullptr), size_(0), capacity_(0) {}
    ~CByteBuffer();

    // False when out of memory; the buffer is then as it was.
    bool Append(const void* data, size_t length);
    bool AppendText(const char* text);
    void Clear() { size_ = 0; }
    // Keeps the first length bytes.
    void Truncate(size_t length) { if (length < size_) size_ = length; }
    const char* Data() const { return data_ != nullptr ? data_ : ""; }
    size_t Size() const { return size_; }

    CByteBuffer(const CByteBuffer&) = delete;
    CByteBuffer& operator=(const CByteBuffer&) = delete;

private:
    char* data_;
    size_t size_;
    size_t capacity_;
};

#endif
