// The call-template task. The called page is loaded and its view built while
// the calling view is built, so a page that calls itself would recurse
// without end: the nesting of set-ups in progress is bounded.
#include "CCallTemplateTask.h"

#include <libxml/globals.h>
#include <new>

#include "../CDocument.h"
#include "../CErrorReporter.h"
#include "../PageErrors.h"

// Call-template set-ups in progress, outermost first; one request runs on
// one thread.
static int g_nesting = 0;

CCallTemplateTask::CCallTemplateTask() : document_(nullptr), view_(nullptr) {}

CCallTemplateTask::~CCallTemplateTask()
{
    delete view_;
    delete document_;
}

bool CCallTemplateTask::Setup(CDocument* document, xmlNodePtr element)
{
    xmlChar* href = xmlGetProp(element, reinterpret_cast<const xmlChar*>("href"));
    if (href == nullptr) {
        RaiseMissingAttribute(element, "href");
        return false;
    }
    xmlChar* path = document->ResolveHref(href);
    xmlFree(href);
    if (path == nullptr) {
        RAISE_OUT_OF_MEMORY();
        return false;
    }
    if (g_nesting >= kMaxNesting) {
        RaiseErrorDetail(6, "%s", reinterpret_cast<const char*>(path));
        xmlFree(path);
        return false;
    }
    document_ = new (std::nothrow) CDocument(document->GetRequest(), false);
    if (document_ == nullptr) {
        RAISE_OUT_OF_MEMORY();
        xmlFree(path);
        return false;
    }
    bool loaded = document_->Load(path);
    xmlFree(path);
    if (!loaded)
        return false;
    g_nesting++;
    view_ = CreateView(document_);
    g_nesting--;
    return view_ != nullptr;
}

bool CCallTemplateTask::Execute()
{
    return view_->Prepare();
}

void CCallTemplateTask::Output(COutputStream* stream)
{
    view_->Output(stream);
}
