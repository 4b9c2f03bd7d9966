// The 128-bit hash of an answer's bytes that its entity tag carries:
// BLAKE2s with a 128-bit digest, from libgcrypt (which the EXSLT crypto
// functions already bring along), written as 32 lower-case hex digits.
#ifndef PELM_CCONTENTHASH_H
#define PELM_CCONTENTHASH_H

#include <stddef.h>

class CContentHash {
public:
    enum { kHexLength = 32 };

    CContentHash() : handle_(nullptr) {}
    ~CContentHash();

    // Sets the hash up, and the library the first time: only an answer that
    // gets a tag pays for it. False when that fails (out of memory).
    bool Start();
    void Add(const void* data, size_t length);
    // The digest of everything added, NUL-terminated, into hex (33 bytes).
    void Finish(char* hex);

    CContentHash(const CContentHash&) = delete;
    CContentHash& operator=(const CContentHash&) = delete;

private:
    void* handle_;
};

#endif
