/*
 * Walks the packed fields by measuring strings: the buffer keeps no lengths and no index, so Next
 * finds each field from the end of the one before, and Find is a linear walk over Next. An offset
 * is therefore valid only at a field's start, as End or Next gives it.
 */
#include "request/CRequestFields.h"

#include <stdint.h>
#include <string.h>

#include "base/XmlText.h"

bool CRequestFields::Append(const char* name, const char* value)
{
    // Both lengths count the terminator: name "a" with an empty value takes 2 + 1 = 3 bytes.
    size_t nameLength = strlen(name) + 1;
    size_t valueLength = strlen(value) + 1;
    // Room for both first, so that a field is kept whole or not at all.
    if (valueLength > SIZE_MAX / 2 - nameLength || !bytes_.Reserve(nameLength + valueLength))
        return false;
    bytes_.Append(name, nameLength);
    bytes_.Append(value, valueLength);
    count_++;
    return true;
}

bool CRequestFields::AppendAll(const CRequestFields& other)
{
    if (!bytes_.Append(other.bytes_.Text(), other.bytes_.Length()))
        return false;
    count_ += other.count_;
    return true;
}

void CRequestFields::Truncate(size_t offset, size_t count)
{
    if (offset < bytes_.Length())
        bytes_.SetLength(offset);
    // Stored unchecked, so the caller must pass the count that belongs to offset.
    count_ = count;
}

bool CRequestFields::Next(size_t* offset, const xmlChar** name, const xmlChar** value) const
{
    if (*offset >= bytes_.Length())
        return false;
    const char* at = bytes_.Text() + *offset;
    size_t nameLength = strlen(at) + 1;
    size_t valueLength = strlen(at + nameLength) + 1;
    *name = AsXml(at);
    *value = AsXml(at + nameLength);
    *offset += nameLength + valueLength;
    return true;
}

const xmlChar* CRequestFields::Find(const xmlChar* name, size_t offset) const
{
    const xmlChar* fieldName;
    const xmlChar* value;
    // Next moves this method's own copy of offset; with duplicate names the earliest wins.
    while (Next(&offset, &fieldName, &value)) {
        if (xmlStrEqual(fieldName, name))
            return value;
    }
    return nullptr;
}
