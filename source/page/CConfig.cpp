/*
 * Derives the document root from the request's variables and offers free helpers for paths and
 * flags. Setup prefers DOCUMENT_ROOT and falls back to the two path variables. Either way Keep
 * takes ownership of the new string, and a null from the copy is raised there.
 */
#include "page/CConfig.h"

#include <libxml/globals.h>
#include <string.h>

#include "base/XmlText.h"
#include "errors/CErrorReporter.h"

// An empty root would be the file system's root: it counts as none, and
// hrefs that begin with a slash then fail rather than name any file on the
// machine.
bool CConfig::Setup(const CCgiVariables& variables)
{
    const char* root = variables.Get("DOCUMENT_ROOT");
    if (root != nullptr && root[0] != '\0')
        return Keep(xmlStrdup(AsXml(root)));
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
    // Equal lengths would leave an empty root and a longer PATH_INFO would make the subtraction
    // wrap, so the root stays absent, without an error.
    if (infoLength >= translatedLength)
        return true;
    return Keep(xmlStrndup(AsXml(translated),
                           static_cast<int>(translatedLength - infoLength)));
}

bool CConfig::Keep(xmlChar* root)
{
    if (root == nullptr) {
        RAISE_OUT_OF_MEMORY();
        return false;
    }
    documentRoot_.Reset(root);
    return true;
}

xmlChar* DirectoryOf(const xmlChar* path)
{
    int length = xmlStrlen(path);
    // Searching from the end finds the last separator of either kind: pages/a.xml stops at i = 5
    // and keeps 6 bytes, pages/.
    for (int i = length - 1; i >= 1; i--) {
        if (path[i] == '/' || path[i] == '\\')
            return xmlStrndup(path, i + 1);
    }
    return xmlStrdup(AsXml("./"));
}

static bool IsOneOf(const xmlChar* value, const char* word, const char* digit)
{
    return xmlStrcasecmp(value, AsXml(word)) == 0 ||
           xmlStrEqual(value, AsXml(digit));
}

bool ParseFlag(const xmlChar* value, bool fallback)
{
    if (value == nullptr)
        return fallback;
    if (IsOneOf(value, "yes", "1") || xmlStrcasecmp(value, AsXml("true")) == 0)
        return true;
    if (IsOneOf(value, "no", "0") || xmlStrcasecmp(value, AsXml("false")) == 0)
        return false;
    // Reached by an empty value, or one such as "on" or "01", since the digits must match exactly.
    return fallback;
}
