#include "PageCheck.h"

#include <libxml/xmlstring.h>
#include <stdio.h>
#include <stdlib.h>

#include "CConfig.h"
#include "CDocument.h"
#include "CTextErrorReporter.h"
#include "views/CPageChecker.h"

static void CheckPage(const char* page)
{
    // A page loads without a request: only its own content is read.
    CDocument document(nullptr, false);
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
    CTextErrorReporter reporter(stdout);
    InstallErrorReporter(&reporter);
    // Hrefs that begin with a slash need the document root, when it is given.
    bool rooted = getenv("DOCUMENT_ROOT") != nullptr && CConfig::Create();
    for (int i = 0; i < count; i++)
        CheckPage(pages[i]);
    if (rooted)
        CConfig::Release();
    InstallErrorReporter(nullptr);
    ResetLibraryErrorHandlers();
    return reporter.Count() == 0 ? 0 : 1;
}
