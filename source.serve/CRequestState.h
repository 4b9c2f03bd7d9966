// What the development server keeps of one request between the library's
// calls: the target as the client sent it, the body so far and when the
// request began.
#ifndef PELM_CREQUESTSTATE_H
#define PELM_CREQUESTSTATE_H

#include <stdlib.h>
#include <string.h>

#include "CByteBuffer.h"

class CRequestState {
public:
    CRequestState(const char* target, long long started)
        : target_(strdup(target)), started_(started), begun_(false), tooLarge_(false)
    {
    }
    ~CRequestState() { free(target_); }
    CRequestState(const CRequestState&) = delete;
    CRequestState& operator=(const CRequestState&) = delete;

    // Null when out of memory.
    const char* Target() const { return target_; }
    long long Started() const { return started_; }
    CByteBuffer& Body() { return body_; }

    // The first call of the handler only marks the request as begun.
    bool Begin()
    {
        bool first = !begun_;
        begun_ = true;
        return first;
    }
    bool TooLarge() const { return tooLarge_; }
    void SetTooLarge() { tooLarge_ = true; }

private:
    char* target_;
    long long started_;
    CByteBuffer body_;
    bool begun_;
    bool tooLarge_;
};

#endif
