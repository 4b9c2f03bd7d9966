// The fields of one request, packed into one buffer: each field is its name
// and its value, both NUL-terminated, right after the field before it. A
// field thus costs its own bytes and two terminators, so that a form of
// millions of tiny fields takes memory in proportion to its body.
#ifndef PELM_CREQUESTFIELDS_H
#define PELM_CREQUESTFIELDS_H

#include <libxml/xmlstring.h>
#include <stddef.h>

#include "base/CByteBuffer.h"

class CRequestFields {
public:
    CRequestFields() : count_(0) {}

    // Copies the field to the end; false when out of memory.
    bool Append(const char* name, const char* value);
    // Appends every field of other.
    bool AppendAll(const CRequestFields& other);
    // Drops the fields from the one that starts at offset on; count is the
    // number of fields before it.
    void Truncate(size_t offset, size_t count);

    size_t Count() const { return count_; }
    // The offset at which the next field will start.
    size_t End() const { return bytes_.Length(); }

    // The value of the first field named name at or after offset, or null.
    const xmlChar* Find(const xmlChar* name, size_t offset = 0) const;
    // The field at *offset, moving *offset past it; false after the last.
    bool Next(size_t* offset, const xmlChar** name, const xmlChar** value) const;

    CRequestFields(const CRequestFields&) = delete;
    CRequestFields& operator=(const CRequestFields&) = delete;

private:
    CByteBuffer bytes_;
    size_t count_;
};

#endif
