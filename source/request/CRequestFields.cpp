#include "request/CRequestFields.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "base/XmlText.h"

CRequestFields::~CRequestFields()
{
    free(data_);
}

// Doubling keeps the copies of a growing buffer to about its final size.
bool CRequestFields::Reserve(size_t more)
{
    if (more <= size_ - used_)
        return true;
    if (more > SIZE_MAX / 2 - used_)
        return false;
    size_t size = size_ > 0 ? size_ : 4096;
    while (size - used_ < more)
        size *= 2;
    char* data = static_cast<char*>(realloc(data_, size));
    if (data == nullptr)
        return false;
    data_ = data;
    size_ = size;
    return true;
}

bool CRequestFields::Append(const char* name, const char* value)
{
    size_t nameLength = strlen(name) + 1;
    size_t valueLength = strlen(value) + 1;
    if (valueLength > SIZE_MAX / 2 - nameLength || !Reserve(nameLength + valueLength))
        return false;
    memcpy(data_ + used_, name, nameLength);
    memcpy(data_ + used_ + nameLength, value, valueLength);
    used_ += nameLength + valueLength;
    count_++;
    return true;
}

bool CRequestFields::AppendAll(const CRequestFields& other)
{
    if (!Reserve(other.used_))
        return false;
    if (other.used_ > 0)
        memcpy(data_ + used_, other.data_, other.used_);
    used_ += other.used_;
    count_ += other.count_;
    return true;
}

void CRequestFields::Truncate(size_t offset, size_t count)
{
    if (offset < used_)
        used_ = offset;
    count_ = count;
}

bool CRequestFields::Next(size_t* offset, const xmlChar** name, const xmlChar** value) const
{
    if (*offset >= used_)
        return false;
    const char* at = data_ + *offset;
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
    while (Next(&offset, &fieldName, &value)) {
        if (xmlStrEqual(fieldName, name))
            return value;
    }
    return nullptr;
}
