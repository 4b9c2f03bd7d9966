// An XUpdate modifications command: a body task that changes stored XML
// files, all or nothing.
#ifndef PELM_CXUPDATE_H
#define PELM_CXUPDATE_H

#include <libxml/tree.h>

#include "../views/CTaskBase.h"

class CDocument;

// A set-up command for a node named "modifications", owned by the caller;
// null for any other node and when the command cannot be set up.
CTaskBase* CreateModifications(CDocument* document, xmlNodePtr node);

#endif
