// The task factory shared by both views: one task class per page element name.
#ifndef PELM_CREATETASK_H
#define PELM_CREATETASK_H

#include <libxml/tree.h>

#include "page/CTaskBase.h"

// *task receives a new task for a page element, not yet set up and owned by
// the caller, or null for a name no task is made for. False when out of memory:
// a task the page asks for is never dropped. isBody is set to false for a
// header task and left alone otherwise.
bool CreateTask(xmlNodePtr element, CTaskBase** task, bool* isBody);

#endif
