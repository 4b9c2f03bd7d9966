// The document root of the request, and the string helpers that turn page
// hrefs into file paths and read yes/no attribute values.
#ifndef PELM_CCONFIG_H
#define PELM_CCONFIG_H

#include <libxml/xmlstring.h>

class CConfig {
public:
    // Creates the singleton from DOCUMENT_ROOT, or PATH_TRANSLATED less
    // PATH_INFO; error 12 when neither can be used.
    static bool Create();
    static void Release();
    // Borrowed; null when there is no singleton or no root.
    static const xmlChar* GetDocumentRoot();

private:
    CConfig() : documentRoot_(nullptr) {}
    ~CConfig();

    xmlChar* documentRoot_;
};

// The directory of path with its final separator, or "./". Owned by caller.
xmlChar* DirectoryOf(const xmlChar* path);

// "yes"/"true" (any case) or "1" give true, "no"/"false" or "0" false,
// anything else (and null) gives fallback.
bool ParseFlag(const xmlChar* value, bool fallback);

#endif
