#include "RequestDriver.h"

#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libexslt/exslt.h>
#include <libxslt/xslt.h>
#include <malloc.h>
#include <new>

#include "CAccessPolicy.h"
#include "CDocument.h"
#include "CErrorReporter.h"
#include "CHtmlErrorReporter.h"
#include "CRequestContext.h"
#include "views/CreateView.h"

void InitLibraries(const char* allowed)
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
    exsltRegisterAll();
    CAccessPolicy::Install(allowed);
}

void CleanupLibraries()
{
    CAccessPolicy::Release();
    xsltCleanupGlobals();
    xmlCleanupParser();
}

// Everything from the document root to the answer; false when the error page
// is due. *document receives what the caller releases.
static bool Answer(CRequestContext* context, CDocument** document, COutputStream* response)
{
    if (!context->Setup())
        return false;
    const char* translated = context->Variables().Get("PATH_TRANSLATED");
    if (translated == nullptr || translated[0] == '\0') {
        RaiseError(21);
        return false;
    }
    *document = new (std::nothrow) CDocument(context, true);
    if (*document == nullptr) {
        RAISE_OUT_OF_MEMORY();
        return false;
    }
    return ServeDocument(*document, reinterpret_cast<const xmlChar*>(translated), response);
}

// The page is written after the view is gone, so that errors raised while it
// is destroyed are listed too; what is released after it raises nothing that
// could still be shown.
void ServeRequest(const char* const* variables, CRequestInput* input, COutputStream* response, FILE* log,
                  const CRequestLimits& limits, CStylesheetCache* stylesheets)
{
    // Without a reporter no error could ever be shown; nothing sensible is
    // left to do, and writing nothing lets the server report the failure.
    CHtmlErrorReporter* reporter = new (std::nothrow) CHtmlErrorReporter(response, log);
    if (reporter == nullptr)
        return;
    {
        CRequestContext context(variables, reporter, input, limits, stylesheets);
        CDocument* document = nullptr;
        if (!Answer(&context, &document, response))
            ReportErrors();
        ResetLibraryErrorHandlers();
        delete document;
    }
    delete reporter;
}
