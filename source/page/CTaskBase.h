// The task interface: one unit of work a page declares with an element.
// Set up while the view is built, executed when it is prepared, output last.
#ifndef PELM_CTASKBASE_H
#define PELM_CTASKBASE_H

#include <libxml/tree.h>

#include "base/CListItem.h"
#include "io/COutputStream.h"

class CDocument;

class CTaskBase : public CListItem {
public:
    virtual bool Setup(CDocument* document, xmlNodePtr element) = 0;
    virtual bool Execute() = 0;
    virtual void Output(COutputStream* stream) = 0;
};

#endif
