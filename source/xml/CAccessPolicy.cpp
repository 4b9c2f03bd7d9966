#include "xml/CAccessPolicy.h"

#include <libxml/nanoftp.h>
#include <libxml/nanohttp.h>
#include <libxml/parserInternals.h>
#include <libxml/uri.h>
#include <libxml/xmlIO.h>
#include <libxslt/documents.h>
#include <libxslt/security.h>
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include "base/XmlText.h"
#include "io/CFileInputStream.h"
#include "io/CFileReadLog.h"

static xsltSecurityPrefsPtr g_prefs = nullptr;
static xmlExternalEntityLoader g_defaultLoader = nullptr;
static xmlExternalEntityLoader g_entityLoader = nullptr;

static int ReadOpenFile(void* file, char* buffer, int size)
{
    size_t got = fread(buffer, 1, static_cast<size_t>(size), static_cast<FILE*>(file));
    return got == 0 && ferror(static_cast<FILE*>(file)) ? -1 : static_cast<int>(got);
}

static int CloseOpenFile(void* file)
{
    return fclose(static_cast<FILE*>(file)) == 0 ? 0 : -1;
}

// The parser's input from a file the read guard opened. It is named as the
// file the URL names, whatever was opened for it (the old content of a
// commit in progress): relative references resolve as the file's do.
static xmlParserInputPtr InputFromOpenFile(FILE* file, const char* url, xmlParserCtxtPtr context)
{
    xmlParserInputBufferPtr buffer =
        xmlParserInputBufferCreateIO(ReadOpenFile, CloseOpenFile, file, XML_CHAR_ENCODING_NONE);
    if (buffer == nullptr) {
        fclose(file);
        return nullptr;
    }
    xmlParserInputPtr input = xmlNewIOInputStream(context, buffer, XML_CHAR_ENCODING_NONE);
    if (input == nullptr) {
        xmlFreeParserInputBuffer(buffer);
        return nullptr;
    }
    input->filename = AsText(xmlCanonicPath(AsXml(url)));
    if (context != nullptr && context->directory == nullptr && input->filename != nullptr)
        context->directory = xmlParserGetDirectory(input->filename);
    return input;
}

// External entities and DTDs read from local files are opened by the read
// guard's rule, as every other reader's are (OpenGuardedUri). Each file
// read here (entity files, document types, and the stylesheets, imports
// and document() loads that the XSLT library reads through here) is one the
// answer and a compiled stylesheet depend on.
static xmlParserInputPtr GuardedEntityLoader(const char* url, const char* id, xmlParserCtxtPtr context)
{
    CFileReadLog::NoteUri(url);
    FILE* file = nullptr;
    switch (OpenGuardedUri(url, &file)) {
    case kOpenedGuarded:
        return InputFromOpenFile(file, url, context);
    case kGuardRefused:
    case kChoiceGone:
        return nullptr;
    case kOpenFailed:
        // The library's own loader fails too, and says why, as it would.
    case kNotGuarded:
        break;
    }
    return g_entityLoader(url, id, context);
}

// The XSLT library's own document loader, taken the first time the policy is
// installed; the policy's loader stays in front of it for the rest of the
// process, so that whoever chained a loader behind the policy's keeps a valid
// one.
static xsltDocLoaderFunc g_documentLoader = nullptr;

int CAccessPolicy::ParseAllowed(const char* allowed)
{
    int bits = 0;
    if (allowed == nullptr)
        return bits;
    static const char kSeparators[] = " \t,";
    for (const char* word = allowed + strspn(allowed, kSeparators); *word != '\0';
         word += strspn(word, kSeparators)) {
        size_t length = strcspn(word, kSeparators);
        if (length == 5 && strncmp(word, "write", 5) == 0)
            bits |= kWrite;
        else if (length == 7 && strncmp(word, "network", 7) == 0)
            bits |= kNetwork;
        word += length;
    }
    return bits;
}

static bool Forbid(xsltSecurityOption option)
{
    return xsltSetSecurityPrefs(g_prefs, option, xsltSecurityForbid) == 0;
}

static bool SetPrefs(int bits)
{
    g_prefs = xsltNewSecurityPrefs();
    if (g_prefs == nullptr)
        return false;
    if ((bits & CAccessPolicy::kWrite) == 0 &&
        (!Forbid(XSLT_SECPREF_WRITE_FILE) || !Forbid(XSLT_SECPREF_CREATE_DIRECTORY)))
        return false;
    if ((bits & CAccessPolicy::kNetwork) == 0 &&
        (!Forbid(XSLT_SECPREF_READ_NETWORK) || !Forbid(XSLT_SECPREF_WRITE_NETWORK)))
        return false;
    xsltSetDefaultSecurityPrefs(g_prefs);
    return true;
}

// The clients read their proxy settings once, from the environment, at
// their first use. They read them here from the process's lower-case
// variables only: in a CGI run the upper-case HTTP_PROXY is the request's
// Proxy: header, and in a FastCGI process the environment of a request is
// its parameters.
static void InitClients()
{
    static const char* const kNames[] = {"http_proxy=", "no_proxy=", "ftp_proxy=", "ftp_proxy_user=",
                                         "ftp_proxy_password="};
    char* kept[sizeof kNames / sizeof kNames[0] + 1] = {};
    int count = 0;
    for (char** variable = environ; *variable != nullptr; variable++) {
        for (const char* name : kNames) {
            if (strncmp(*variable, name, strlen(name)) == 0)
                kept[count++] = *variable;
        }
        if (count == sizeof kNames / sizeof kNames[0])
            break;
    }
    char** processEnvironment = environ;
    environ = kept;
    xmlNanoHTTPInit();
    xmlNanoFTPInit();
    environ = processEnvironment;
}

bool CAccessPolicy::IsLocalUri(const char* uri)
{
    size_t scheme = strspn(uri, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.");
    if (scheme == 0 || uri[scheme] != ':' || !isalpha(static_cast<unsigned char>(uri[0])))
        return true;
    return scheme == 4 && strncasecmp(uri, "file", 4) == 0;
}

// A fetched document is another site's text: read with its DTD and external
// entities it could pull a local file into the transform's result. Local
// documents keep the options the library asks for.
static xmlDocPtr LoadDocument(const xmlChar* uri, xmlDictPtr dictionary, int options, void* context,
                              xsltLoadType type)
{
    if (!CAccessPolicy::IsLocalUri(AsText(uri)))
        options &= ~(XML_PARSE_NOENT | XML_PARSE_DTDLOAD | XML_PARSE_DTDATTR | XML_PARSE_DTDVALID);
    return g_documentLoader(uri, dictionary, options, context, type);
}

void CAccessPolicy::Install(const char* allowed)
{
    int bits = ParseAllowed(allowed);
    InitClients();
    if (g_documentLoader == nullptr) {
        g_documentLoader = xsltDocDefaultLoader;
        xsltSetLoaderFunc(LoadDocument);
    }
    g_defaultLoader = xmlGetExternalEntityLoader();
    g_entityLoader = (bits & kNetwork) == 0 ? xmlNoNetExternalEntityLoader : g_defaultLoader;
    xmlSetExternalEntityLoader(GuardedEntityLoader);
    if (SetPrefs(bits))
        return;
    xsltFreeSecurityPrefs(g_prefs);
    g_prefs = nullptr;
}

bool CAccessPolicy::Apply(xsltTransformContextPtr context)
{
    return g_prefs != nullptr && xsltSetCtxtSecurityPrefs(g_prefs, context) == 0;
}

void CAccessPolicy::Release()
{
    xsltSetDefaultSecurityPrefs(nullptr);
    xsltFreeSecurityPrefs(g_prefs);
    g_prefs = nullptr;
    if (g_defaultLoader != nullptr)
        xmlSetExternalEntityLoader(g_defaultLoader);
    g_defaultLoader = nullptr;
}
