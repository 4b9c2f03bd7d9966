/*
 * Keeps each value in two forms, plain and as an XPath literal, which the constructor and SetValue
 * always replace together. The record owns its copies and frees them in the destructor.
 */
#include "CParameter.h"

#include <libxml/globals.h>
#include <string.h>

CParameter::CParameter(const xmlChar* name, const xmlChar* value, bool fixed)
    : name_(name != nullptr ? xmlStrdup(name) : nullptr),
      quotedValue_(nullptr),
      value_(nullptr),
      fixed_(fixed)
{
    if (value == nullptr)
        return;
    value_ = xmlStrdup(value);
    quotedValue_ = QuoteXPathLiteral(value);
}

CParameter::~CParameter()
{
    xmlFree(name_);
    xmlFree(quotedValue_);
    xmlFree(value_);
}

void CParameter::SetValue(const xmlChar* value)
{
    if (fixed_)
        return;
    // The old strings are freed before the new value is copied, so value must not point into them.
    // Clearing both pointers keeps the destructor from freeing them again when value is null.
    xmlFree(quotedValue_);
    xmlFree(value_);
    quotedValue_ = nullptr;
    value_ = nullptr;
    if (value == nullptr)
        return;
    value_ = xmlStrdup(value);
    quotedValue_ = QuoteXPathLiteral(value);
}

static xmlChar* Enclose(const xmlChar* value, char quote)
{
    size_t length = strlen(reinterpret_cast<const char*>(value));
    // Two quotes and the terminator: abc takes 6 bytes.
    xmlChar* result = static_cast<xmlChar*>(xmlMalloc(length + 3));
    if (result == nullptr)
        return nullptr;
    result[0] = quote;
    memcpy(result + 1, value, length);
    result[length + 1] = quote;
    result[length + 2] = 0;
    return result;
}

xmlChar* QuoteXPathLiteral(const xmlChar* value)
{
    if (value == nullptr)
        return nullptr;
    if (xmlStrchr(value, '"') == nullptr)
        return Enclose(value, '"');
    if (xmlStrchr(value, '\'') == nullptr)
        return Enclose(value, '\'');
    // XPath 1.0 literals have no escape for their own delimiter.
    return nullptr;
}

CParameter* FindParameter(const CList& list, const xmlChar* name)
{
    for (CListItem* item = list.First(); item != nullptr; item = item->Next()) {
        // The cast requires a list that holds nothing but CParameter items.
        CParameter* parameter = static_cast<CParameter*>(item);
        if (xmlStrEqual(parameter->Name(), name))
            return parameter;
    }
    return nullptr;
}
