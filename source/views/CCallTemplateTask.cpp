// The call-template task. The called page is loaded and its view built while
// the calling view is built, so a page that calls itself would recurse
// without end: the nesting of set-ups in progress is bounded.
#include "views/CCallTemplateTask.h"

#include <libxml/globals.h>
#include <new>

#include "page/CDocument.h"
#include "errors/CErrorReporter.h"
#include "base/CXmlString.h"
#include "views/CreateView.h"
#include "errors/PageErrors.h"

CCallTemplateTask::CCallTemplateTask() : document_(nullptr), view_(nullptr) {}

CCallTemplateTask::~CCallTemplateTask()
{
    delete view_;
    delete document_;
}

bool CCallTemplateTask::Setup(CDocument* document, xmlNodePtr element)
{
    CXmlString href(xmlGetProp(element, AsXml("href")));
    if (href.IsNull()) {
        RaiseMissingAttribute(element, "href");
        return false;
    }
    CXmlString path(document->ResolveHref(href.Get()));
    if (path.IsNull())
        return false;
    // The depth is the request's; a page outside a request calls nothing.
    CRequestContext* context = document->GetContext();
    if (context == nullptr || context->Nesting() >= kMaxNesting) {
        RaiseErrorDetail(kErrDynamicContent, "%s", path.Text());
        return false;
    }
    document_ = new (std::nothrow) CDocument(context, false);
    if (document_ == nullptr) {
        RAISE_OUT_OF_MEMORY();
        return false;
    }
    if (!document_->Load(path.Get()))
        return false;
    context->EnterNesting();
    view_ = CreateView(document_);
    context->LeaveNesting();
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
