#include "views/CExsltModules.h"

#include <libexslt/exslt.h>
#include <libxslt/documents.h>
#include <libxslt/imports.h>
#include <libxslt/transform.h>
#include <stdlib.h>

#include "base/XmlText.h"
#include "io/CFileInputStream.h"
#include "io/CFileReadLog.h"
#include "views/CDocumentCache.h"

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

// Calls visit with the URI of every namespace declared in the tree below
// node, until visit says it has seen enough; true when it did. Iterative: a
// deep stylesheet must not exhaust the stack.
bool VisitDeclarations(xmlNodePtr node, bool (*visit)(const xmlChar* uri))
{
    while (node != nullptr) {
        if (node->type == XML_ELEMENT_NODE) {
            for (xmlNsPtr declaration = node->nsDef; declaration != nullptr; declaration = declaration->next) {
                if (visit(declaration->href))
                    return true;
            }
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
    return false;
}

// Enough once every module is registered.
bool RegisterAndCheckAll(const xmlChar* uri)
{
    RegisterNamespace(uri);
    return g_registered == kAllModules;
}

void RegisterDeclared(xmlNodePtr node)
{
    if (g_registered != kAllModules)
        VisitDeclarations(node, RegisterAndCheckAll);
}

// A document() load through the transform's document cache: lent when the
// transform leaves it as it is, else a copy of the kept one. A cached
// document has a dictionary of its own, not the transform's, which it
// would otherwise keep alive.
xmlDocPtr LoadThroughCache(CDocumentCache* cache, const xmlChar* uri, int options,
                           xsltTransformContextPtr transform)
{
    char* path = CFileReadLog::PathOfUri(AsText(uri));
    if (path == nullptr) {
        CFileReadLog::NoteUnwatchable();
        return g_libraryLoader(uri, transform->dict, options, transform, XSLT_LOAD_DOCUMENT);
    }
    CFileIdentity identity;
    xmlDocPtr kept = cache->Find(path, options, &identity);
    if (kept == nullptr) {
        CFileReadLog read;
        read.Begin();
        size_t before = CDocumentCache::HeapInUse();
        xmlDocPtr document = g_libraryLoader(uri, nullptr, options, transform, XSLT_LOAD_DOCUMENT);
        size_t after = CDocumentCache::HeapInUse();
        read.End();
        if (document == nullptr ||
            !cache->Keep(path, options, identity, document, after > before ? after - before : 0, read)) {
            free(path);
            return document;
        }
        kept = document;
    }
    free(path);
    return xsltNeedElemSpaceHandling(transform) ? xmlCopyDoc(kept, 1) : kept;
}

// The transform's document cache, for a document() load; null otherwise.
CDocumentCache* DocumentCacheOf(void* context, xsltLoadType type)
{
    if (type != XSLT_LOAD_DOCUMENT || context == nullptr)
        return nullptr;
    return static_cast<CDocumentCache*>(static_cast<xsltTransformContextPtr>(context)->_private);
}

// Every document the XSLT library loads (included and imported stylesheets,
// document()) is opened by the entity loader of CAccessPolicy, by the read
// guard's rule. A document() load of a file the store reads as it is (no
// commit in progress) may come from the document cache.
xmlDocPtr LoadAndRegister(const xmlChar* uri, xmlDictPtr dictionary, int options, void* context,
                          xsltLoadType type)
{
    char* open = nullptr;
    CDocumentCache* cache = DocumentCacheOf(context, type);
    // A kept document is read without opening the file: what it stands for
    // joins the read log here.
    if (cache != nullptr && !GuardUriRead(AsText(uri), &open))
        return nullptr;
    bool plain = open == nullptr;
    free(open);
    if (cache != nullptr && plain)
        return LoadThroughCache(cache, uri, options, static_cast<xsltTransformContextPtr>(context));
    if (type == XSLT_LOAD_DOCUMENT) {
        char* path = CFileReadLog::PathOfUri(AsText(uri));
        if (path == nullptr)
            CFileReadLog::NoteUnwatchable();
        else
            CFileReadLog::Note(path);
        free(path);
    }
    xmlDocPtr document = g_libraryLoader(uri, dictionary, options, context, type);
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

namespace {

// The modules whose functions give another value on another call: the
// clock (dates and times), chance (random) and math's random().
bool IsUnsteady(const xmlChar* uri)
{
    return xmlStrEqual(uri, EXSLT_DATE_NAMESPACE) || xmlStrEqual(uri, EXSLT_MATH_NAMESPACE) ||
           xmlStrEqual(uri, AsXml("http://exslt.org/random"));
}

bool TreeDeclaresUnsteady(xmlNodePtr node)
{
    return VisitDeclarations(node, IsUnsteady);
}

}  // namespace

bool CExsltModules::DeclaresUnsteady(xsltStylesheetPtr stylesheet)
{
    for (xsltStylesheetPtr style = stylesheet; style != nullptr; style = style->next) {
        if (style->doc != nullptr && TreeDeclaresUnsteady(xmlDocGetRootElement(style->doc)))
            return true;
        for (xsltDocumentPtr include = style->docList; include != nullptr; include = include->next) {
            if (include->doc != nullptr && TreeDeclaresUnsteady(xmlDocGetRootElement(include->doc)))
                return true;
        }
        if (DeclaresUnsteady(style->imports))
            return true;
    }
    return false;
}
