/*
 * Takes a page from its path to its written answer. ServeDocument loads the document, CreateView
 * picks a view by the root element and sets it up, and the view is then prepared. Before the view
 * writes, the read log is asked whether the files behind the answer are unchanged. Output comes
 * last, so a failure in an earlier step leaves the response without any of the view's output.
 */
#include "views/CreateView.h"

#include <libxml/globals.h>
#include <memory>
#include <new>
#include <stdio.h>

#include "base/CXmlString.h"
#include "page/CConfig.h"
#include "page/CDocument.h"
#include "errors/CErrorReporter.h"
#include "xml/Namespaces.h"
#include "page/PageVocabulary.h"
#include "errors/PageErrors.h"
#include "io/CReadLog.h"
#include "views/CPageChecker.h"
#include "views/CTemplate.h"
#include "views/CView.h"
#include "views/CViewer.h"

// A protected template may only be served through another page.
static bool MayServeTemplate(CDocument* document, xmlNodePtr root)
{
    if (!document->IsDirect())
        return true;
    CXmlString value(xmlGetProp(root, AsXml("enable-direct-call")));
    bool enabled = ParseFlag(value.Get(), false);
    if (!enabled)
        RaiseError(kErrTemplateRequested);
    return enabled;
}

// The holder destroys a view whose Setup failed, since such a view must not be used; only a
// complete one is released to the caller.
template <class View>
static CView* CreateSetUp(CDocument* document, xmlNodePtr root)
{
    std::unique_ptr<View> view(new (std::nothrow) View());
    if (view == nullptr || !view->Setup(document, root))
        return nullptr;
    return view.release();
}

// Names the root with its prefix, when it has one, for the message; a name longer than 511 bytes
// is cut to fit.
static void RaiseWrongRoot(xmlNodePtr root)
{
    char name[512];
    const char* local = AsText(root->name);
    if (root->ns != nullptr && root->ns->prefix != nullptr)
        snprintf(name, sizeof name, "%s:%s", AsText(root->ns->prefix), local);
    else
        snprintf(name, sizeof name, "%s", local);
    RaiseAtNode(kErrUnusableRoot, root, name);
}

CView* CreateView(CDocument* document)
{
    // Names that nothing reads are passed over; the log says where they are.
    CPageChecker(document).CheckNames();
    xmlNodePtr root = document->GetRoot();
    if (FindPageNamespace(root) != nullptr) {
        EPageElement kind = PageElementOf(root);
        if (kind == kPageViewer)
            return CreateSetUp<CViewer>(document, root);
        if (kind == kPageTemplate)
            return MayServeTemplate(document, root) ? CreateSetUp<CTemplate>(document, root) : nullptr;
    }
    // Reached when no page namespace is found for the root, and also when its element is neither a
    // viewer nor a template.
    RaiseWrongRoot(root);
    return nullptr;
}

bool ServeDocument(CDocument* document, const xmlChar* path, COutputStream* response, const char** readsChanged)
{
    if (!document->Load(path))
        return false;
    std::unique_ptr<CView> view(CreateView(document));
    if (view == nullptr)
        return false;
    bool prepared = view->Prepare();
    const char* changed = nullptr;
    // The log is checked only after a successful Prepare and only for a caller that passed
    // readsChanged. That pointer's target is never cleared here, so the caller sets it to null
    // first to tell a changed file from a plain failure.
    bool mixed = prepared && readsChanged != nullptr && !CReadLog::Unchanged(&changed);
    // A request that committed would commit twice if it were served again:
    // its answer fails instead, and the commit stands.
    if (mixed && CReadLog::Committed())
        RaiseErrorDetail(kErrChangedAfterCommit, "%s", changed);
    else if (mixed)
        *readsChanged = changed;
    else if (!prepared && readsChanged != nullptr && CReadLog::Refused() != nullptr)
        *readsChanged = CReadLog::Refused();
    else if (prepared)
        view->Output(response);
    return prepared && !mixed;
}
