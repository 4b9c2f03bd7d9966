// The 128-bit hash of an answer's bytes that its entity tag carries:
// BLAKE2s with a 128-bit digest, from libgcrypt (which the EXSLT crypto
// functions already bring along), written as 32 lower-case hex digits.
#ifndef PELM_CCONTENTHASH_H
#define PELM_CCONTENTHASH_H

#include <stddef.h>

class CContentHash {
public:
    enum { kHexLength = 32 };

    CContentHash();
    ~CContentHash();

    // False when the hash cannot be set up (out of memory).
    bool IsReady() const { return handle_ != nullptr; }
    void Add(const void* data, size_t length);
    // The digest of everything added, NUL-terminated, into hex (33 bytes).
    void Finish(char* hex);

    CContentHash(const CContentHash&) = delete;
    CContentHash& operator=(const CContentHash&) = delete;

private:
    void* handle_;
};

#endif
