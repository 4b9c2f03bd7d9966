// The XUpdate insert-before action: puts its content before the selected node.
#ifndef PELM_CXUINSERTBEFORE_H
#define PELM_CXUINSERTBEFORE_H

#include "CXUActionBase.h"

class CXUInsertBefore : public CXUActionBase {
public:
    // href: a copy of the command's current stored file, owned from now
    // on; may be null.
    explicit CXUInsertBefore(xmlChar* href);
    ~CXUInsertBefore() override;

    bool Setup(CDocument* document, xmlNodePtr element) override;
    bool Execute(CXmlDBManager* manager) override;

private:
    xmlChar* select_;
    xmlChar* href_;
    xmlDocPtr content_;
};

#endif
