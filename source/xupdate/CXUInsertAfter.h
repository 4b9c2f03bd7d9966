// The XUpdate insert-after action: puts its content after the selected node.
#ifndef PELM_CXUINSERTAFTER_H
#define PELM_CXUINSERTAFTER_H

#include "CXUActionBase.h"

class CXUInsertAfter : public CXUActionBase {
public:
    // href: a copy of the command's current stored file, owned from now
    // on; may be null.
    explicit CXUInsertAfter(xmlChar* href);
    ~CXUInsertAfter() override;

    bool Setup(CDocument* document, xmlNodePtr element) override;
    bool Execute(CXmlDBManager* manager) override;

private:
    xmlChar* select_;
    xmlChar* href_;
    xmlDocPtr content_;
};

#endif
