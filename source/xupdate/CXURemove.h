// The XUpdate remove action: takes the selected node out of its document.
#ifndef PELM_CXUREMOVE_H
#define PELM_CXUREMOVE_H

#include "xupdate/CXUActionBase.h"

class CXURemove : public CXUActionBase {
public:
    // href: a copy of the command's current stored file, owned from now
    // on; may be null.
    explicit CXURemove(xmlChar* href);
    ~CXURemove() override;

    bool Setup(CDocument* document, xmlNodePtr element) override;
    bool Execute(CCommandConnections* connections) override;

private:
    xmlChar* select_;
    xmlChar* href_;
};

#endif
