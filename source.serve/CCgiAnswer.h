// What a CGI program wrote, taken apart: the status (its "Status" line, 302
// for a "Location" without one, else 200), its other header lines in their
// order, and the body. The texts point into the bytes given to Parse, which
// must outlive this object.
#ifndef PELM_CCGIANSWER_H
#define PELM_CCGIANSWER_H

#include <stddef.h>

class CCgiAnswer {
public:
    enum { kMostHeaders = 128, kLongestLine = 8192 };

    CCgiAnswer() : status_(200), count_(0), body_(nullptr), bodyLength_(0) {}

    // False when the header block does not end, a line is no "Name: value",
    // or there are more lines than kMostHeaders.
    bool Parse(const char* data, size_t length);

    unsigned int Status() const { return status_; }
    size_t HeaderCount() const { return count_; }
    const char* HeaderName(size_t i) const { return names_[i]; }
    const char* HeaderValue(size_t i) const { return values_[i]; }
    const char* Body() const { return body_; }
    size_t BodyLength() const { return bodyLength_; }

private:
    bool AddLine(const char* line, size_t length);

    unsigned int status_;
    size_t count_;
    // Copies, NUL-terminated, in lines_.
    char lines_[kMostHeaders][kLongestLine];
    const char* names_[kMostHeaders];
    const char* values_[kMostHeaders];
    const char* body_;
    size_t bodyLength_;
};

#endif
