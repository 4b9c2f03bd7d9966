#include "CExsltModules.h"

#include <libexslt/exslt.h>
#include <libxslt/documents.h>
#include <stdlib.h>

#include "../CFileInputStream.h"

namespace {

struct Module {
    const xmlChar* uri;
    void (*registerModule)();
};

const Module kModules[] = {
    {EXSLT_COMMON_NAMESPACE, exsltCommonRegister},   {EXSLT_CRYPTO_NAMESPACE, exsltCryptoRegister},
    {EXSLT_MATH_NAMESPACE, exsltMathRegister},       {EXSLT_SETS_NAMESPACE, exsltSetsRegister},
    {EXSLT_FUNCTIONS_NAMESPACE, exsltFuncRegister},  {EXSLT_STRINGS_NAMESPACE, exsltStrRegister},
    {EXSLT_DATE_NAMESPACE, exsltDateRegister},       {SAXON_NAMESPACE, exsltSaxonRegister},
    {EXSLT_DYNAMIC_NAMESPACE, exsltDynRegister},
};
const unsigned kAllModules = (1u << (sizeof kModules / sizeof kModules[0])) - 1;

// The modules registered so far in this process: registration is global
// and stays until the libraries are cleaned up at exit.
unsigned g_registered = 0;
xsltDocLoaderFunc g_libraryLoader = nullptr;

void RegisterNamespace(const xmlChar* uri)
{
    for (unsigned i = 0; i < sizeof kModules / sizeof kModules[0]; i++) {
        if ((g_registered & (1u << i)) == 0 && xmlStrEqual(uri, kModules[i].uri)) {
            kModules[i].registerModule();
            g_registered |= 1u << i;
        }
    }
}

void RegisterDeclared(xmlNodePtr node)
{
    // Iterative walk: a deep stylesheet must not exhaust the stack.
    while (node != nullptr && g_registered != kAllModules) {
        if (node->type == XML_ELEMENT_NODE) {
            for (xmlNsPtr declaration = node->nsDef; declaration != nullptr; declaration = declaration->next)
                RegisterNamespace(declaration->href);
            if (node->children != nullptr) {
                node = node->children;
                continue;
            }
        }
        while (node != nullptr && node->next == nullptr)
            node = node->parent != nullptr && node->parent->type == XML_ELEMENT_NODE ? node->parent : nullptr;
        if (node != nullptr)
            node = node->next;
    }
}

// Every document the XSLT library loads (included and imported stylesheets,
// document()) passes the read guard first, as the program's own readers do.
xmlDocPtr LoadAndRegister(const xmlChar* uri, xmlDictPtr dictionary, int options, void* context,
                          xsltLoadType type)
{
    char* open = nullptr;
    if (!GuardUriRead(reinterpret_cast<const char*>(uri), &open))
        return nullptr;
    xmlDocPtr document =
        g_libraryLoader(open != nullptr ? reinterpret_cast<const xmlChar*>(open) : uri, dictionary, options, context, type);
    // The old content of a commit in progress stands for the file itself:
    // its relative references resolve as the file's do.
    if (document != nullptr && open != nullptr) {
        xmlFree(const_cast<xmlChar*>(document->URL));
        document->URL = xmlStrdup(uri);
    }
    free(open);
    if (document != nullptr && type == XSLT_LOAD_STYLESHEET)
        RegisterDeclared(xmlDocGetRootElement(document));
    return document;
}

}  // namespace

void CExsltModules::RegisterFor(xmlDocPtr stylesheet)
{
    if (g_libraryLoader == nullptr) {
        g_libraryLoader = xsltDocDefaultLoader;
        xsltSetLoaderFunc(LoadAndRegister);
    }
    if (stylesheet != nullptr)
        RegisterDeclared(xmlDocGetRootElement(stylesheet));
}
