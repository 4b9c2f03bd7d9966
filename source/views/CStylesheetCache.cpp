/*
 * Keeps up to kCapacity compiled stylesheets by path and gives up the least recently used one when
 * a new path finds no free slot. Find returns an entry only while it is current and drops it
 * otherwise; Store takes in a newly compiled one. Both stamp the entry from the rising tick_, so
 * the smallest LastUse marks the oldest.
 */
#include "views/CStylesheetCache.h"

CStylesheetCache::CStylesheetCache() : entries_(), tick_(0) {}

CStylesheetCache::~CStylesheetCache()
{
    for (int slot = 0; slot < kCapacity; slot++)
        Drop(slot);
}

int CStylesheetCache::Slot(const xmlChar* path) const
{
    for (int slot = 0; slot < kCapacity; slot++) {
        if (entries_[slot] != nullptr && xmlStrEqual(entries_[slot]->Path(), path))
            return slot;
    }
    return -1;
}

int CStylesheetCache::SlotToFill(const xmlChar* path) const
{
    int same = Slot(path);
    if (same >= 0)
        return same;
    int oldest = 0;
    for (int slot = 0; slot < kCapacity; slot++) {
        if (entries_[slot] == nullptr)
            return slot;
        if (entries_[slot]->LastUse() < entries_[oldest]->LastUse())
            oldest = slot;
    }
    return oldest;
}

void CStylesheetCache::Drop(int slot)
{
    if (entries_[slot] != nullptr)
        entries_[slot]->Release();
    entries_[slot] = nullptr;
}

CCompiledStylesheet* CStylesheetCache::Find(const xmlChar* path)
{
    int slot = Slot(path);
    if (slot < 0)
        return nullptr;
    CCompiledStylesheet* compiled = entries_[slot];
    if (!compiled->IsCurrent()) {
        Drop(slot);
        return nullptr;
    }
    compiled->SetLastUse(++tick_);
    compiled->Retain();
    return compiled;
}

CCompiledStylesheet* CStylesheetCache::Store(const xmlChar* path, xsltStylesheetPtr stylesheet,
                                             time_t compileStart, const CFileReadLog* files, bool unsteady)
{
    CCompiledStylesheet* compiled = CCompiledStylesheet::Create(path, stylesheet, compileStart, files, unsteady);
    if (compiled == nullptr)
        return nullptr;
    // No slot is emptied until Create has succeeded, so a failure leaves the old entry in place.
    int slot = SlotToFill(path);
    Drop(slot);
    compiled->SetLastUse(++tick_);
    // This reference is the caller's; the slot holds its own, which Drop releases.
    compiled->Retain();
    entries_[slot] = compiled;
    return compiled;
}
