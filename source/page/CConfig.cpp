#include "page/CConfig.h"

#include <libxml/globals.h>
#include <string.h>

#include "errors/CErrorReporter.h"

CConfig::~CConfig()
{
    xmlFree(documentRoot_);
}

// An empty root would be the file system's root: it counts as none, and
// hrefs that begin with a slash then fail rather than name any file on the
// machine.
bool CConfig::Setup(const CCgiVariables& variables)
{
    const char* root = variables.Get("DOCUMENT_ROOT");
    if (root != nullptr && root[0] != '\0')
        return Keep(xmlStrdup(reinterpret_cast<const xmlChar*>(root)));
    const char* info = variables.Get("PATH_INFO");
    const char* translated = variables.Get("PATH_TRANSLATED");
    if (info == nullptr || translated == nullptr) {
        if (root != nullptr)
            return true;
        RaiseError(kErrNoDocumentRoot);
        return false;
    }
    size_t infoLength = strlen(info);
    size_t translatedLength = strlen(translated);
    if (infoLength >= translatedLength)
        return true;
    return Keep(xmlStrndup(reinterpret_cast<const xmlChar*>(translated),
                           static_cast<int>(translatedLength - infoLength)));
}

bool CConfig::Keep(xmlChar* root)
{
    if (root == nullptr) {
        RAISE_OUT_OF_MEMORY();
        return false;
    }
    xmlFree(documentRoot_);
    documentRoot_ = root;
    return true;
}

xmlChar* DirectoryOf(const xmlChar* path)
{
    int length = xmlStrlen(path);
    for (int i = length - 1; i >= 1; i--) {
        if (path[i] == '/' || path[i] == '\\')
            return xmlStrndup(path, i + 1);
    }
    return xmlStrdup(reinterpret_cast<const xmlChar*>("./"));
}

static bool IsOneOf(const xmlChar* value, const char* word, const char* digit)
{
    return xmlStrcasecmp(value, reinterpret_cast<const xmlChar*>(word)) == 0 ||
           xmlStrEqual(value, reinterpret_cast<const xmlChar*>(digit));
}

bool ParseFlag(const xmlChar* value, bool fallback)
{
    if (value == nullptr)
        return fallback;
    if (IsOneOf(value, "yes", "1") || xmlStrcasecmp(value, reinterpret_cast<const xmlChar*>("true")) == 0)
        return true;
    if (IsOneOf(value, "no", "0") || xmlStrcasecmp(value, reinterpret_cast<const xmlChar*>("false")) == 0)
        return false;
    return fallback;
}
