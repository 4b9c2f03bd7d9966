// The task factory: maps a page element's local name to its task class.
#include "views/CreateTask.h"

#include <new>

#include "errors/CErrorReporter.h"
#include "page/PageVocabulary.h"
#include "views/CCallTemplateTask.h"
#include "views/CHeaderTask.h"
#include "views/CIncludeTask.h"
#include "views/CTranslateTask.h"

// The nothrow allocation gives null instead of throwing, so running out of memory becomes a raised
// error and a false result.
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
    switch (PageElementOf(element)) {
    case kPageTranslate:
        return Make<CTranslateTask>(task);
    case kPageInclude:
        return Make<CIncludeTask>(task);
    case kPageCallTemplate:
        return Make<CCallTemplateTask>(task);
    case kPageHeader:
        *isBody = false;
        return Make<CHeaderTask>(task);
    // An element without a task class is no failure: the result is true while *task stays null, so
    // a caller tests the pointer as well as the result.
    default:
        return true;
    }
}
