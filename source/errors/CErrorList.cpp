/*
 * Builds each entry completely before linking it, so the chain holds no entry with a lost text.
 */
#include "errors/CErrorList.h"

#include <new>

void CErrorList::Add(EError error, const char* message, const char* detail)
{
    CErrorEntry* entry = new (std::nothrow) CErrorEntry(error, message, detail);
    if (entry == nullptr)
        return;
    if (!entry->IsComplete()) {
        delete entry;
        return;
    }
    entries_.Append(entry);
}
