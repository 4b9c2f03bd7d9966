#include "CConfig.h"

#include <libxml/globals.h>
#include <new>
#include <stdlib.h>
#include <string.h>

#include "CErrorReporter.h"

static CConfig* g_config = nullptr;

CConfig::~CConfig()
{
    xmlFree(documentRoot_);
}

bool CConfig::Create()
{
    g_config = new (std::nothrow) CConfig();
    if (g_config == nullptr) {
        RAISE_OUT_OF_MEMORY();
        return false;
    }
    const char* root = getenv("DOCUMENT_ROOT");
    if (root != nullptr) {
        g_config->documentRoot_ = xmlStrdup(reinterpret_cast<const xmlChar*>(root));
        return true;
    }
    const char* info = getenv("PATH_INFO");
    const char* translated = getenv("PATH_TRANSLATED");
    if (info == nullptr || translated == nullptr) {
        RaiseError(12);
        return false;
    }
    size_t infoLength = strlen(info);
    size_t translatedLength = strlen(translated);
    if (infoLength <= translatedLength)
        g_config->documentRoot_ = xmlStrndup(reinterpret_cast<const xmlChar*>(translated),
                                             static_cast<int>(translatedLength - infoLength));
    return true;
}

void CConfig::Release()
{
    delete g_config;
    g_config = nullptr;
}

const xmlChar* CConfig::GetDocumentRoot()
{
    return g_config != nullptr ? g_config->documentRoot_ : nullptr;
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
