#include "RequestDriver.h"

#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxslt/xslt.h>
#include <malloc.h>
#include <new>
#include <stdlib.h>

#include "CAccessPolicy.h"
#include "CConfig.h"
#include "CDocument.h"
#include "CErrorReporter.h"
#include "CFileOutputStream.h"
#include "CHtmlErrorReporter.h"
#include "CRequest.h"
#include "xupdate/CCommitJournal.h"

void InitLibraries()
{
    // Without fast bins, releasing a large stored document at the end of a
    // request costs a third of the time it otherwise does.
    mallopt(M_MXFAST, 0);
    xmlInitMemory();
    // Each parse states its own options: pages and stored files drop
    // ignorable blank text, while a transform's documents are parsed, as
    // the XSLT library parses those it loads itself, with every blank kept.
    xmlSubstituteEntitiesDefault(0);
    xmlXPathInit();
    // Read before any request: in a FastCGI process the environment is a
    // request's own while it is served.
    CAccessPolicy::Install(getenv("PELM_XSLT_ALLOW"));
    InstallReadGuard(CCommitJournal::RecoverBeforeReading);
}

void CleanupLibraries()
{
    CAccessPolicy::Release();
    xsltCleanupGlobals();
    xmlCleanupParser();
}

// Everything from the document root to the answer; false when the error page
// is due. *path and *document receive what the caller releases.
static bool Answer(CRequest* request, xmlChar** path, CDocument** document, COutputStream* response)
{
    if (!CConfig::Create() || !request->Parse())
        return false;
    const char* translated = getenv("PATH_TRANSLATED");
    if (translated == nullptr || translated[0] == '\0') {
        RaiseError(21);
        return false;
    }
    *path = xmlStrdup(reinterpret_cast<const xmlChar*>(translated));
    if (*path == nullptr) {
        RAISE_OUT_OF_MEMORY();
        return false;
    }
    *document = new (std::nothrow) CDocument(request, true);
    if (*document == nullptr) {
        RAISE_OUT_OF_MEMORY();
        return false;
    }
    return ServeDocument(*document, *path, response);
}

// The page is written after the view is gone, so that errors raised while it
// is destroyed are listed too; what is released after it raises nothing that
// could still be shown.
static bool Run(CRequestInput* input, COutputStream* response, const CRequestLimits& limits)
{
    CRequest request(input, limits);
    xmlChar* path = nullptr;
    CDocument* document = nullptr;
    bool answered = Answer(&request, &path, &document, response);
    if (!answered)
        ReportErrors();
    xmlFree(path);
    CConfig::Release();
    ResetLibraryErrorHandlers();
    delete document;
    return answered;
}

bool IsProductionSetting(const char* value)
{
    return value != nullptr && value[0] != '\0' && ParseFlag(reinterpret_cast<const xmlChar*>(value), true);
}

// Log lines name the requested page by its URL path where there is one.
static const char* PageLabel()
{
    const char* info = getenv("PATH_INFO");
    if (info != nullptr && info[0] != '\0')
        return info;
    const char* translated = getenv("PATH_TRANSLATED");
    return translated != nullptr && translated[0] != '\0' ? translated : nullptr;
}

bool ServeRequest(COutputStream* response, CRequestInput* input, FILE* log, const CRequestLimits& limits,
                  bool production)
{
    // Without a reporter no error could ever be shown; nothing sensible is
    // left to do, and writing nothing lets the server report the failure.
    CHtmlErrorReporter* reporter = new (std::nothrow) CHtmlErrorReporter(response, log);
    if (reporter == nullptr)
        return false;
    reporter->SetPage(PageLabel());
    reporter->SetProduction(production || IsProductionSetting(getenv("PELM_PRODUCTION")));
    InstallErrorReporter(reporter);
    bool answered = Run(input, response, limits);
    // No later request may reach this one's entries.
    InstallErrorReporter(nullptr);
    ResetLibraryErrorHandlers();
    delete reporter;
    return answered;
}

bool ServeCgiRequest()
{
    // The response leaves in pieces of this size rather than of the C
    // library's default 4 KiB: a large include or transform result costs
    // the web server a sixteenth of the reads and this process of the
    // writes.
    static char responseBuffer[1 << 16];
    setvbuf(stdout, responseBuffer, _IOFBF, sizeof responseBuffer);
    CFileOutputStream response;
    bool answered = ServeRequest(&response, nullptr, stderr, CRequestLimits().FromEnvironment(), false);
    fflush(stdout);
    return answered;
}
