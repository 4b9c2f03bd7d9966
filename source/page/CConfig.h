// The document root of the request, and the string helpers that turn page
// hrefs into file paths and read yes/no attribute values.
#ifndef PELM_CCONFIG_H
#define PELM_CCONFIG_H

#include <libxml/xmlstring.h>

#include "base/CXmlString.h"
#include "request/CCgiVariables.h"

class CConfig {
public:
    CConfig() = default;

    // Reads the root from DOCUMENT_ROOT, or PATH_TRANSLATED less PATH_INFO;
    // kErrNoDocumentRoot when DOCUMENT_ROOT is unset and either of the
    // others too, kErrOutOfMemory when out of memory. An empty
    // DOCUMENT_ROOT counts as unset, but without that error: the root is
    // then absent.
    bool Setup(const CCgiVariables& variables);
    // Borrowed; null before Setup or when there is no root. Never empty.
    const xmlChar* GetDocumentRoot() const { return documentRoot_.Get(); }

    CConfig(const CConfig&) = delete;
    CConfig& operator=(const CConfig&) = delete;

private:
    bool Keep(xmlChar* root);

    CXmlString documentRoot_;
};

// The directory of path with its final separator, or "./". Owned by caller.
xmlChar* DirectoryOf(const xmlChar* path);

// "yes"/"true" (any case) or "1" give true, "no"/"false" or "0" false,
// anything else (and null) gives fallback.
bool ParseFlag(const xmlChar* value, bool fallback);

#endif
