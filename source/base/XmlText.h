// The one place where the program's text and the XML library's meet: both
// are UTF-8 byte strings, and only the pointer type differs. Every cast
// between char and xmlChar goes through these.
#ifndef PELM_XMLTEXT_H
#define PELM_XMLTEXT_H

#include <libxml/xmlstring.h>

inline const xmlChar* AsXml(const char* text)
{
    return reinterpret_cast<const xmlChar*>(text);
}

inline xmlChar* AsXml(char* text)
{
    return reinterpret_cast<xmlChar*>(text);
}

inline const char* AsText(const xmlChar* text)
{
    return reinterpret_cast<const char*>(text);
}

inline char* AsText(xmlChar* text)
{
    return reinterpret_cast<char*>(text);
}

#endif
