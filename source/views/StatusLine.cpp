// A response carries at most one Status line: the server answers with one
// status, and which of two it would take is not for the page to guess.
#include "views/StatusLine.h"

#include "views/CHeaderTask.h"

void ChooseStatusLine(const CList& headerTasks)
{
    CHeaderTask* chosen = nullptr;
    for (CListItem* item = headerTasks.First(); item != nullptr; item = item->Next()) {
        CHeaderTask* task = static_cast<CHeaderTask*>(item);
        if (!task->IsStatus() || !task->WritesLine())
            continue;
        if (chosen == nullptr || task->IsComputed() || !chosen->IsComputed())
            chosen = task;
    }
    for (CListItem* item = headerTasks.First(); item != nullptr; item = item->Next()) {
        CHeaderTask* task = static_cast<CHeaderTask*>(item);
        if (task != chosen && task->IsStatus())
            task->Suppress();
    }
}
