// The XUpdate rename action: gives the selected node the name that its
// content's text spells.
#ifndef PELM_CXURENAME_H
#define PELM_CXURENAME_H

#include "xupdate/CXUActionBase.h"

class CXURename : public CXUActionBase {
public:
    // href: a copy of the command's current stored file, owned from now
    // on; may be null.
    explicit CXURename(xmlChar* href);
    ~CXURename() override;

    bool Setup(CDocument* document, xmlNodePtr element) override;
    bool Execute(CCommandConnections* connections) override;

private:
    xmlChar* select_;
    xmlChar* href_;
    xmlChar* name_;
};

#endif
