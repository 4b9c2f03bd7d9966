// How much a form may send: the size of its body and the number of its
// fields. The server's configuration sets them through two environment
// variables; a request over either is refused before it can take memory.
#ifndef PELM_CREQUESTLIMITS_H
#define PELM_CREQUESTLIMITS_H

#include <stddef.h>

class CRequestLimits {
public:
    static const size_t kDefaultBodyBytes = 8u << 20;
    static const size_t kDefaultFields = 10000;

    CRequestLimits() : bodyBytes_(kDefaultBodyBytes), fields_(kDefaultFields) {}
    CRequestLimits(size_t bodyBytes, size_t fields) : bodyBytes_(bodyBytes), fields_(fields) {}

    // These limits, each replaced by its variable of the environment (getenv)
    // when that holds a valid size.
    CRequestLimits FromEnvironment() const;

    size_t BodyBytes() const { return bodyBytes_; }
    size_t Fields() const { return fields_; }

    // A decimal number, optionally followed by K, M or G (times 1024, 1024^2
    // or 1024^3, either case); false for anything else or an overflow.
    static bool ParseSize(const char* text, size_t* size);

private:
    size_t bodyBytes_;
    size_t fields_;
};

#endif
