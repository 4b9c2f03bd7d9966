// The task factory shared by both views: one task class per page element name.
#ifndef PELM_CREATETASK_H
#define PELM_CREATETASK_H

#include <libxml/tree.h>

#include "../CTaskBase.h"

// A new task for a page element, not yet set up and owned by the caller; null
// for a name no task is made for, or when out of memory. isBody is set to
// false for a header task and left alone otherwise.
CTaskBase* CreateTask(xmlNodePtr element, bool* isBody);

#endif
