// How much a form may send: the size of its body, the number of its fields
// and the size of one field. The server's configuration sets them through
// three variables, of the process or of the request; a request over any is
// refused before it can take more memory.
#ifndef PELM_CREQUESTLIMITS_H
#define PELM_CREQUESTLIMITS_H

#include <stddef.h>

#include "CCgiVariables.h"

class CRequestLimits {
public:
    static const size_t kDefaultBodyBytes = 8u << 20;
    static const size_t kDefaultFields = 10000;
    static const size_t kDefaultFieldBytes = 1u << 20;

    CRequestLimits() : bodyBytes_(kDefaultBodyBytes), fields_(kDefaultFields), fieldBytes_(kDefaultFieldBytes) {}
    CRequestLimits(size_t bodyBytes, size_t fields, size_t fieldBytes = kDefaultFieldBytes)
        : bodyBytes_(bodyBytes), fields_(fields), fieldBytes_(fieldBytes)
    {
    }

    // These limits, each replaced by its variable when that holds a valid
    // size.
    CRequestLimits FromVariables(const CCgiVariables& variables) const;

    size_t BodyBytes() const { return bodyBytes_; }
    size_t Fields() const { return fields_; }
    // The most bytes of one decoded name or value.
    size_t FieldBytes() const { return fieldBytes_; }

    // A decimal number, optionally followed by K, M or G (times 1024, 1024^2
    // or 1024^3, either case); false for anything else or an overflow.
    static bool ParseSize(const char* text, size_t* size);

private:
    size_t bodyBytes_;
    size_t fields_;
    size_t fieldBytes_;
};

#endif
