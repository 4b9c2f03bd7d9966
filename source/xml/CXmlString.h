// A string of the XML library's, owned for the life of one scope: released
// with xmlFree on every way out, so that a function with several early
// returns releases it once, in one place.
#ifndef PELM_CXMLSTRING_H
#define PELM_CXMLSTRING_H

#include <libxml/globals.h>
#include <libxml/xmlstring.h>

class CXmlString {
public:
    // Takes ownership of text, which may be null.
    explicit CXmlString(xmlChar* text) : text_(text) {}
    ~CXmlString() { xmlFree(text_); }

    const xmlChar* Get() const { return text_; }
    const char* Text() const { return reinterpret_cast<const char*>(text_); }
    bool IsNull() const { return text_ == nullptr; }

    CXmlString(const CXmlString&) = delete;
    CXmlString& operator=(const CXmlString&) = delete;

private:
    xmlChar* text_;
};

#endif
