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

static bool IsDigit(xmlChar c)
{
    return c >= '0' && c <= '9';
}

bool IsStatusValue(const xmlChar* value)
{
    if (!IsDigit(value[0]) || !IsDigit(value[1]) || !IsDigit(value[2]) || value[3] != ' ')
        return false;
    bool visible = false;
    for (const xmlChar* p = value + 4; *p != 0; p++) {
        if ((*p < 0x20 && *p != '\t') || *p == 0x7f)
            return false;
        visible = visible || (*p != ' ' && *p != '\t');
    }
    return visible;
}
