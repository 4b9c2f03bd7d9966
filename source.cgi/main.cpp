// The request driver: runs one CGI request from start to end and answers with
// the page's response or the error page, never with both or neither.
#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxslt/xslt.h>
#include <malloc.h>
#include <new>
#include <stdio.h>
#include <stdlib.h>

#include "CConfig.h"
#include "CDocument.h"
#include "CErrorReporter.h"
#include "CFileOutputStream.h"
#include "CHtmlErrorReporter.h"
#include "CRequest.h"
#include "views/CView.h"

static void InitLibraries()
{
    // Without fast bins, releasing a large stored document at the end of a
    // request costs a third of the time it otherwise does.
    mallopt(M_MXFAST, 0);
    xmlInitMemory();
    xmlSubstituteEntitiesDefault(0);
    xmlKeepBlanksDefault(0);
    xmlXPathInit();
}

static void CleanupLibraries()
{
    xsltCleanupGlobals();
    xmlCleanupParser();
}

// Loads, builds, prepares and outputs the page; false when a step failed.
static bool ServePage(CDocument* document, const xmlChar* path, COutputStream* response)
{
    if (!document->Load(path))
        return false;
    CView* view = CreateView(document);
    if (view == nullptr)
        return false;
    bool prepared = view->Prepare();
    if (prepared)
        view->Output(response);
    delete view;
    return prepared;
}

int main()
{
    // The response leaves in pieces of this size rather than of the C
    // library's default 4 KiB: a large include or transform result costs
    // the web server a sixteenth of the reads and this process of the writes.
    static char responseBuffer[1 << 16];
    setvbuf(stdout, responseBuffer, _IOFBF, sizeof responseBuffer);
    InitLibraries();
    CFileOutputStream response;
    // Without a reporter no error could ever be shown; nothing sensible is
    // left to do, and writing nothing lets the server report the failure.
    CHtmlErrorReporter* reporter = new (std::nothrow) CHtmlErrorReporter(&response);
    if (reporter == nullptr)
        return 0;
    InstallErrorReporter(reporter);

    if (!CConfig::Create()) {
        ReportErrors();
        return 0;
    }
    CRequest request;
    if (!request.Parse()) {
        ReportErrors();
        return 0;
    }
    const char* translated = getenv("PATH_TRANSLATED");
    if (translated == nullptr || translated[0] == '\0') {
        RaiseError(21);
        ReportErrors();
        return 0;
    }
    xmlChar* path = xmlStrdup(reinterpret_cast<const xmlChar*>(translated));
    if (path == nullptr) {
        RAISE_OUT_OF_MEMORY();
        ReportErrors();
        return 0;
    }
    CDocument* document = new (std::nothrow) CDocument(&request, true);
    bool served = document != nullptr && ServePage(document, path, &response);
    if (document == nullptr)
        RAISE_OUT_OF_MEMORY();
    if (!served)
        ReportErrors();
    xmlFree(path);
    CConfig::Release();
    ResetLibraryErrorHandlers();
    delete document;
    CleanupLibraries();
    return 0;
}
