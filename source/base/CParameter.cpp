/*
 * Holds its own copies of a name and a value, and frees them with the library's allocator.
 */
#include "base/CParameter.h"

#include <libxml/globals.h>

CParameter::CParameter(const xmlChar* name, const xmlChar* value, bool fixed)
    : name_(name != nullptr ? xmlStrdup(name) : nullptr),
      value_(nullptr),
      fixed_(fixed)
{
    if (value == nullptr)
        return;
    value_ = xmlStrdup(value);
}

CParameter::~CParameter()
{
    xmlFree(name_);
    xmlFree(value_);
}

void CParameter::SetValue(const xmlChar* value)
{
    if (fixed_)
        return;
    // Freed before the copy, so value must not point into the old one.
    xmlFree(value_);
    value_ = nullptr;
    if (value == nullptr)
        return;
    value_ = xmlStrdup(value);
}
