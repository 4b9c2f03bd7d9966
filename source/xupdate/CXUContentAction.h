// The XUpdate actions that put built content at the selected node:
// insert-before, insert-after and update. They differ only in the
// editor's operation that places the content, which each is made with.
#ifndef PELM_CXUCONTENTACTION_H
#define PELM_CXUCONTENTACTION_H

#include "xupdate/CXUActionBase.h"
#include "xupdate/CDocumentEditor.h"

class CXUContentAction : public CXUActionBase {
public:
    // How the content is placed: CDocumentEditor::InsertBefore, InsertAfter
    // or Update.
    typedef bool (CDocumentEditor::*Operation)(xmlDocPtr content);

    // href: a copy of the command's current stored file, owned from now
    // on; may be null.
    CXUContentAction(xmlChar* href, Operation operation);
    ~CXUContentAction() override;

    bool Setup(CDocument* document, xmlNodePtr element) override;
    bool Execute(CCommandConnections* connections) override;

    CXUContentAction(const CXUContentAction&) = delete;
    CXUContentAction& operator=(const CXUContentAction&) = delete;

private:
    Operation operation_;
    xmlChar* select_;
    xmlChar* href_;
    xmlDocPtr content_;
};

#endif
