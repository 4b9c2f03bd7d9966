#include "CXUpdate.h"

// Modifications commands are not available in this build yet: every page
// that declares one fails to set up.
CTaskBase* CreateModifications(CDocument* document, xmlNodePtr node)
{
    (void)document;
    (void)node;
    return nullptr;
}
