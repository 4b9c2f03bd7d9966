#include "CreateView.h"

#include <libxml/globals.h>
#include <new>

#include "../CConfig.h"
#include "../CDocument.h"
#include "../CErrorReporter.h"
#include "../Namespaces.h"
#include "CTemplate.h"
#include "CView.h"
#include "CViewer.h"

// A protected template may only be served through another page.
static bool MayServeTemplate(CDocument* document, xmlNodePtr root)
{
    if (!document->IsDirect())
        return true;
    xmlChar* value = xmlGetProp(root, reinterpret_cast<const xmlChar*>("enable-direct-call"));
    bool enabled = ParseFlag(value, false);
    xmlFree(value);
    if (!enabled)
        RaiseError(28);
    return enabled;
}

template <class View>
static CView* CreateSetUp(CDocument* document, xmlNodePtr root)
{
    View* view = new (std::nothrow) View();
    if (view == nullptr)
        return nullptr;
    if (!view->Setup(document, root)) {
        delete view;
        return nullptr;
    }
    return view;
}

static void RaiseWrongRoot(xmlNodePtr root)
{
    const char* name = reinterpret_cast<const char*>(root->name);
    if (root->ns != nullptr && root->ns->prefix != nullptr) {
        RaiseErrorDetail(5, "%s:%s", reinterpret_cast<const char*>(root->ns->prefix), name);
        return;
    }
    RaiseErrorDetail(5, "%s", name);
}

CView* CreateView(CDocument* document)
{
    xmlNodePtr root = document->GetRoot();
    if (FindPageNamespace(root) != nullptr) {
        if (HasName(root, "viewer"))
            return CreateSetUp<CViewer>(document, root);
        if (HasName(root, "template"))
            return MayServeTemplate(document, root) ? CreateSetUp<CTemplate>(document, root) : nullptr;
    }
    RaiseWrongRoot(root);
    return nullptr;
}

bool ServeDocument(CDocument* document, const xmlChar* path, COutputStream* response)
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
