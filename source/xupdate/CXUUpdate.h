// The XUpdate update action: replaces the selected node's content by the text of its content.
#ifndef PELM_CXUUPDATE_H
#define PELM_CXUUPDATE_H

#include "CXUActionBase.h"

class CXUUpdate : public CXUActionBase {
public:
    // href: a copy of the command's current stored file, owned from now
    // on; may be null.
    explicit CXUUpdate(xmlChar* href);
    ~CXUUpdate() override;

    bool Setup(CDocument* document, xmlNodePtr element) override;
    bool Execute(CXmlDBManager* manager) override;

private:
    xmlChar* select_;
    xmlChar* href_;
    xmlDocPtr content_;
};

#endif
