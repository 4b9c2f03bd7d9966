// A growing run of bytes with room for a terminator after them: the unread
// rest of a request body between two reads, or a value being gathered.
// Invariant: length_ < size_ whenever data_ is set, so Text() is always
// terminated.
#ifndef PELM_CBYTEBUFFER_H
#define PELM_CBYTEBUFFER_H

#include <stddef.h>

class CByteBuffer {
public:
    CByteBuffer() : data_(nullptr), length_(0), size_(0) {}
    ~CByteBuffer();

    // Room for more bytes after the current ones (and the terminator);
    // false when out of memory.
    bool Reserve(size_t more);
    // Appends length bytes; false when out of memory.
    bool Append(const char* bytes, size_t length);
    // Counts length bytes written at End() after a Reserve.
    void Grow(size_t length);
    // Drops the first count bytes, moving the rest to the front.
    void Consume(size_t count);
    void Clear() { SetLength(0); }
    void SetLength(size_t length);

    char* Text() { return data_ != nullptr ? data_ : empty_; }
    const char* Text() const { return data_ != nullptr ? data_ : empty_; }
    char* End() { return Text() + length_; }
    size_t Length() const { return length_; }

    CByteBuffer(const CByteBuffer&) = delete;
    CByteBuffer& operator=(const CByteBuffer&) = delete;

private:
    char* data_;
    size_t length_;
    size_t size_;
    // What Text() gives before anything was reserved.
    char empty_[1] = {'\0'};
};

#endif
