// The task factory: maps a page element's local name to its task class.
#include "CreateTask.h"

#include <new>

#include "../Namespaces.h"
#include "CCallTemplateTask.h"
#include "CHeaderTask.h"
#include "CIncludeTask.h"
#include "CTranslateTask.h"

CTaskBase* CreateTask(xmlNodePtr element, bool* isBody)
{
    if (HasName(element, "translate"))
        return new (std::nothrow) CTranslateTask();
    if (HasName(element, "include"))
        return new (std::nothrow) CIncludeTask();
    if (HasName(element, "call-template"))
        return new (std::nothrow) CCallTemplateTask();
    if (!HasName(element, "header"))
        return nullptr;
    *isBody = false;
    return new (std::nothrow) CHeaderTask();
}
