// How much a request may take: the size of its form body, the number of
// its fields and the size of one field, which the server's configuration
// sets through three variables, of the process or of the request (a request
// over any is refused before it can take more memory), and the seconds it
// may run (PELM_REQUEST_TIMEOUT, of the process alone). A variable whose
// value cannot be used is remembered, so that the request fails naming it
// instead of running with a limit that nobody asked for.
#ifndef PELM_CREQUESTLIMITS_H
#define PELM_CREQUESTLIMITS_H

#include <stddef.h>

#include "request/CCgiVariables.h"

class CRequestLimits {
public:
    static const size_t kDefaultBodyBytes = 8u << 20;
    static const size_t kDefaultFields = 10000;
    static const size_t kDefaultFieldBytes = 1u << 20;

    static const unsigned kDefaultSeconds = 60;
    // A day: longer than any request is meant to run.
    static const unsigned kMostSeconds = 86400;

    CRequestLimits()
        : bodyBytes_(kDefaultBodyBytes),
          fields_(kDefaultFields),
          fieldBytes_(kDefaultFieldBytes),
          seconds_(kDefaultSeconds),
          badSetting_(nullptr)
    {
    }
    CRequestLimits(size_t bodyBytes, size_t fields, size_t fieldBytes = kDefaultFieldBytes,
                   unsigned seconds = kDefaultSeconds)
        : bodyBytes_(bodyBytes), fields_(fields), fieldBytes_(fieldBytes), seconds_(seconds), badSetting_(nullptr)
    {
    }

    // These limits, each size replaced by its variable when that is set and
    // not empty; a value that is no size is remembered (BadSetting).
    CRequestLimits FromVariables(const CCgiVariables& variables) const;
    // These limits with the seconds of PELM_REQUEST_TIMEOUT when that is set
    // and not empty; a value that is no number of seconds is remembered.
    CRequestLimits WithTimeoutOf(const CCgiVariables& variables) const;

    size_t BodyBytes() const { return bodyBytes_; }
    size_t Fields() const { return fields_; }
    // 0: no limit.
    unsigned Seconds() const { return seconds_; }
    // The name of the first variable whose value could not be used, or null.
    const char* BadSetting() const { return badSetting_; }
    // The most bytes of one decoded name or value.
    size_t FieldBytes() const { return fieldBytes_; }

    // A decimal number, optionally followed by K, M or G (times 1024, 1024^2
    // or 1024^3, either case); false for anything else or an overflow.
    static bool ParseSize(const char* text, size_t* size);
    // Whole seconds, decimal digits only, at most kMostSeconds; false for
    // anything else ("5s", "-1", "1.5").
    static bool ParseSeconds(const char* text, unsigned* seconds);

private:
    // Reads the size in the variable name into *size.
    void ReadSize(const CCgiVariables& variables, const char* name, size_t* size);

    size_t bodyBytes_;
    size_t fields_;
    size_t fieldBytes_;
    unsigned seconds_;
    const char* badSetting_;
};

#endif
