#include "PageCheck.h"

#include <libxml/xmlstring.h>
#include <stdio.h>
#include <unistd.h>

#include "CDocument.h"
#include "CRequestContext.h"
#include "CTextErrorReporter.h"
#include "views/CPageChecker.h"

static void CheckPage(CRequestContext* context, const char* page)
{
    // The request is never parsed: only the page's own content is read.
    CDocument document(context, false);
    if (!document.Load(reinterpret_cast<const xmlChar*>(page)))
        return;
    CPageChecker(&document).CheckAll();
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
    if (context.Variables().Get("DOCUMENT_ROOT") != nullptr)
        context.ReadDocumentRoot();
    for (int i = 0; i < count; i++)
        CheckPage(&context, pages[i]);
    CTextErrorReporter(stdout).Report(context.Errors());
    return context.Errors().IsEmpty() ? 0 : 1;
}
