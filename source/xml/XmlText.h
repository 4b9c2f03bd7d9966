// The one place where the program's text and the XML library's meet: both
// are UTF-8 byte strings, and only the pointer type differs.
#ifndef PELM_XMLTEXT_H
#define PELM_XMLTEXT_H

#include <libxml/xmlstring.h>

inline const xmlChar* AsXml(const char* text)
{
    return reinterpret_cast<const xmlChar*>(text);
}

inline const char* AsText(const xmlChar* text)
{
    return reinterpret_cast<const char*>(text);
}

#endif
