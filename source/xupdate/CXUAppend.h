// The XUpdate append action: puts its content among the selected element's
// children, after the last one or at the position its child attribute gives.
#ifndef PELM_CXUAPPEND_H
#define PELM_CXUAPPEND_H

#include "xupdate/CXUActionBase.h"

class CXUAppend : public CXUActionBase {
public:
    // href: a copy of the command's current stored file, owned from now
    // on; may be null.
    explicit CXUAppend(xmlChar* href);
    ~CXUAppend() override;

    bool Setup(CDocument* document, xmlNodePtr element) override;
    bool Execute(CCommandConnections* connections) override;

private:
    xmlChar* select_;
    xmlChar* child_;
    xmlChar* href_;
    xmlDocPtr content_;
    // Holds the attributes that the top of the content gives the target.
    xmlNodePtr attributes_;
};

#endif
