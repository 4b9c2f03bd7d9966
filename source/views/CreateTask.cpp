// The task factory: maps a page element's local name to its task class.
#include "CreateTask.h"

#include <new>

#include "../CErrorReporter.h"
#include "../Namespaces.h"
#include "CCallTemplateTask.h"
#include "CHeaderTask.h"
#include "CIncludeTask.h"
#include "CTranslateTask.h"

template <class Task>
static bool Make(CTaskBase** task)
{
    *task = new (std::nothrow) Task();
    if (*task != nullptr)
        return true;
    RAISE_OUT_OF_MEMORY();
    return false;
}

bool CreateTask(xmlNodePtr element, CTaskBase** task, bool* isBody)
{
    *task = nullptr;
    if (HasName(element, "translate"))
        return Make<CTranslateTask>(task);
    if (HasName(element, "include"))
        return Make<CIncludeTask>(task);
    if (HasName(element, "call-template"))
        return Make<CCallTemplateTask>(task);
    if (!HasName(element, "header"))
        return true;
    *isBody = false;
    return Make<CHeaderTask>(task);
}
