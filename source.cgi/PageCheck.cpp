#include "PageCheck.h"

#include <libxml/xmlstring.h>
#include <libxml/xmlerror.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "base/XmlText.h"
#include "page/CDocument.h"
#include "errors/CErrorReporter.h"
#include "page/CRequestContext.h"
#include "errors/CTextErrorReporter.h"
#include "views/CPageChecker.h"

// The parser's problems in the checker's format, instead of its own lines.
static void KeepParserProblem(void*, xmlErrorPtr error)
{
    if (error->message == nullptr)
        return;
    char message[512];
    snprintf(message, sizeof message, "%s", error->message);
    message[strcspn(message, "\n")] = '\0';
    const char* level = error->level == XML_ERR_WARNING ? "warning" : "error";
    RaiseWarning("%s:%d: %s: %s", error->file != nullptr ? error->file : "-", error->line, level, message);
}

// The number of errors found in the page; one for a page that cannot be
// read.
static unsigned long CheckPage(CRequestContext* context, const char* page)
{
    // The request is never parsed: only the page's own content is read.
    CDocument document(context, false);
    xmlSetStructuredErrorFunc(nullptr, KeepParserProblem);
    bool loaded = document.Load(AsXml(page));
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    if (!loaded)
        return 1;
    return CPageChecker(&document).CheckAll();
}

int CheckPages(int count, char** pages)
{
    if (count == 0) {
        fputs("usage: pelm.cgi --check PAGE...\n", stderr);
        return 2;
    }
    CRequestContext context(environ, nullptr, CRequestLimits(), nullptr);
    // Hrefs that begin with a slash need the document root, when it is
    // given.
    unsigned long errors = 0;
    if (context.Variables().Get("DOCUMENT_ROOT") != nullptr && !context.ReadDocumentRoot())
        errors++;
    for (int i = 0; i < count; i++)
        errors += CheckPage(&context, pages[i]);
    CTextErrorReporter(stdout).Report(context.Errors());
    return errors == 0 ? 0 : 1;
}
