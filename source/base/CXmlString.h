// A string of the XML library's (xmlGetProp, xmlStrdup, xmlNodeGetContent
// and the like), released with xmlFree by its holder.
#ifndef PELM_CXMLSTRING_H
#define PELM_CXMLSTRING_H

#include <libxml/globals.h>
#include <libxml/xmlstring.h>

#include "base/CHolder.h"
#include "base/XmlText.h"

// xmlFree is a variable of the library's, not a function a template can name.
inline void ReleaseXmlString(xmlChar* text)
{
    xmlFree(text);
}

class CXmlString : public CHolder<xmlChar, ReleaseXmlString> {
public:
    CXmlString() = default;
    explicit CXmlString(xmlChar* text) : CHolder(text) {}

    // The same bytes as the program's text; null when nothing is held.
    const char* Text() const { return AsText(Get()); }
};

#endif
