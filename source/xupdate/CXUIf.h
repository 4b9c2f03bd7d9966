// The XUpdate if: a test, and the actions, variables and further ifs inside
// it, which run only when the test is true when the command executes.
#ifndef PELM_CXUIF_H
#define PELM_CXUIF_H

#include "xupdate/CXUActionBase.h"

class CXUIf : public CXUActionBase {
public:
    // href: a copy of the command's current stored file, owned from now
    // on; may be null.
    explicit CXUIf(xmlChar* href);
    ~CXUIf() override;

    // Reads the test only; the command sets up the children into Body().
    bool Setup(CDocument* document, xmlNodePtr element) override;
    // Evaluates the test against the connected document as the earlier
    // actions left it; only when it is true, runs the body in order. A
    // false test is no failure.
    bool Execute(CCommandConnections* connections) override;

    // The actions inside, in document order; owned.
    CList* Body() { return &body_; }

private:
    xmlChar* test_;
    xmlChar* href_;
    CList body_;
};

#endif
