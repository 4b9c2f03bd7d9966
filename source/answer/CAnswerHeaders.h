// The header lines of a complete answer, as the view wrote them ("Name:
// value", each ended by a line feed), read for what decides validators: the
// status, the page's own entity tag, Cache-Control, cookies, and the lines
// a "304 Not Modified" answer repeats.
#ifndef PELM_CANSWERHEADERS_H
#define PELM_CANSWERHEADERS_H

#include <stddef.h>

#include "base/CByteBuffer.h"

class CAnswerHeaders {
public:
    // block: the header lines without the empty line that ends them;
    // borrowed, must outlive this.
    CAnswerHeaders(const char* block, size_t length) : block_(block), length_(length) {}

    // The value of the first line named name (any letter case), with its
    // blanks trimmed, copied into value (size bytes, NUL-terminated); false
    // when there is none or it does not fit.
    bool Find(const char* name, char* value, size_t size) const;
    bool Has(const char* name) const;
    // No Status line, or one that says 200.
    bool IsSuccess() const;
    // A Cache-Control line holds the directive no-store.
    bool ForbidsStoring() const;
    // Appends every line named name (whole, with its line feed) to out;
    // false when out of memory.
    bool CopyLines(const char* name, CByteBuffer* out) const;
    // Appends every line except those named ETag or X-Request-Id, the lines
    // an entity tag covers; false when out of memory.
    bool CopyTagged(CByteBuffer* out) const;

private:
    // Calls visit for each line with its name's and value's extents.
    template <class Visit>
    void EachLine(Visit visit) const;

    const char* block_;
    size_t length_;
};

#endif
