#include "xupdate/CXUIf.h"

#include <libxml/globals.h>

#include "base/XmlText.h"
#include "errors/CErrorReporter.h"
#include "errors/PageErrors.h"
#include "xupdate/CCommandConnections.h"

CXUIf::CXUIf(xmlChar* href) : test_(nullptr), href_(href) {}

CXUIf::~CXUIf()
{
    xmlFree(test_);
    xmlFree(href_);
}

bool CXUIf::Setup(CDocument*, xmlNodePtr element)
{
    test_ = xmlGetProp(element, AsXml("test"));
    if (test_ == nullptr) {
        RaiseMissingAttribute(element, "test");
        return false;
    }
    // The test is read in a stored file, as a selection is.
    if (href_ == nullptr) {
        RaiseAtNode(kErrNoConnect, element, "if");
        return false;
    }
    return true;
}

// The test only reads: the file is written back only when an action of the
// command works on it.
bool CXUIf::Execute(CCommandConnections* connections)
{
    CDocumentEditor* editor = connections->EditorForReading(href_);
    bool truth = false;
    if (editor == nullptr || !editor->SetNamespaces(namespaces_) || !editor->Test(test_, &truth))
        return false;
    if (!truth)
        return true;
    for (CListItem* item = body_.First(); item != nullptr; item = item->Next()) {
        CXUActionBase* action = static_cast<CXUActionBase*>(item);
        if (!action->Execute(connections)) {
            action->RaisePlace();
            return false;
        }
    }
    return true;
}
