/*
 * Keeps a linked list of past answers so that a conditional request can get its 304 without the
 * page being run. Remember stores an answer under the key KeyOf builds from the request, and
 * AnswerUnchanged builds the same key to find it, so both need the same validators value. Drop
 * alone unlinks and frees entries, which keeps count_ equal to the list's length. The counter
 * tick_ stamps each use, and the smallest stamp marks the entry to evict.
 */
#include "CAnswerMemory.h"

#include <memory>
#include <new>
#include <stdlib.h>
#include <string.h>

#include "base/CMallocString.h"

struct CAnswerMemory::Entry {
    CMallocString key;
    char tag[CValidatedAnswer::kTagSize];
    time_t lastModified;
    CByteBuffer repeated;
    CFileReadLog files;
    unsigned long lastUse;
    Entry* next;

    Entry() : key(), tag(), lastModified(0), repeated(), files(), lastUse(0), next(nullptr) {}
};

CAnswerMemory::CAnswerMemory() : first_(nullptr), count_(0), tick_(0) {}

CAnswerMemory::~CAnswerMemory()
{
    while (first_ != nullptr)
        Drop(first_);
}

// What decides the answer besides the files: the page, its query, the
// document root and path, and the validators setting, joined by a byte that
// no variable holds.
static char* KeyOf(const CCgiVariables& variables, bool validators)
{
    // The order is part of the key. With validators on, path "/p", query "a=1" and the other two
    // unset, the key is 1, \x01, /p, \x01, a=1, \x01, \x01. An unset variable and an empty one
    // give the same key.
    static const char* const kNames[] = {"PATH_TRANSLATED", "QUERY_STRING", "DOCUMENT_ROOT", "PATH_INFO"};
    CByteBuffer key;
    bool built = key.Append(validators ? "1" : "0", 1);
    for (const char* name : kNames) {
        const char* value = variables.Get(name);
        if (value == nullptr)
            value = "";
        built = built && key.Append("\x01", 1) && key.Append(value, strlen(value));
    }
    return built ? strdup(key.Text()) : nullptr;
}

CAnswerMemory::Entry* CAnswerMemory::Find(const char* key)
{
    for (Entry* entry = first_; entry != nullptr; entry = entry->next) {
        if (strcmp(entry->key.Get(), key) == 0)
            return entry;
    }
    return nullptr;
}

void CAnswerMemory::Drop(Entry* entry)
{
    // link is the address of the pointer that leads to the entry, so removing the first entry
    // needs no case of its own.
    Entry** link = &first_;
    while (*link != nullptr && *link != entry)
        link = &(*link)->next;
    if (*link == nullptr)
        return;
    *link = entry->next;
    delete entry;
    count_--;
}

bool CAnswerMemory::AnswerUnchanged(const CCgiVariables& variables, bool validators, COutputStream* response)
{
    const char* ifNoneMatch = variables.Get("HTTP_IF_NONE_MATCH");
    const char* ifModifiedSince = variables.Get("HTTP_IF_MODIFIED_SINCE");
    if (first_ == nullptr || (ifNoneMatch == nullptr && ifModifiedSince == nullptr))
        return false;
    CMallocString key(KeyOf(variables, validators));
    Entry* entry = !key.IsNull() ? Find(key.Get()) : nullptr;
    if (entry == nullptr ||
        !CValidatedAnswer::Satisfies(ifNoneMatch, ifModifiedSince, entry->tag, entry->lastModified, time(nullptr)))
        return false;
    // The files are looked at only after the validators match, since this check costs more than
    // comparing strings. A stale entry can't become useful again, so it goes at once.
    if (!entry->files.IsCurrent()) {
        Drop(entry);
        return false;
    }
    entry->lastUse = ++tick_;
    CValidatedAnswer::WriteNotModified(response, entry->tag, entry->repeated);
    return true;
}

void CAnswerMemory::Remember(const CCgiVariables& variables, bool validators, const CValidatedAnswer& answer,
                             const CAnswerRecord& record)
{
    CMallocString key(KeyOf(variables, validators));
    if (key.IsNull())
        return;
    // The old entry goes before the new answer is judged, so a page that no longer qualifies
    // leaves nothing behind.
    Entry* old = Find(key.Get());
    if (old != nullptr)
        Drop(old);
    const CFileReadLog& files = record.Files();
    if (!answer.IsComputed() || !record.DependsOnlyOnFiles() || files.HasRecentChange() || files.Count() == 0)
        return;
    std::unique_ptr<Entry> entry(new (std::nothrow) Entry());
    if (entry == nullptr)
        return;
    entry->key = std::move(key);
    strcpy(entry->tag, answer.Tag());
    entry->lastModified = answer.LastModified();
    entry->files.AddAll(files);
    // AddAll reports no result here; IsIncomplete tells whether the copy is whole. On return the
    // unique_ptr frees the half-built entry.
    if (entry->files.IsIncomplete() ||
        !entry->repeated.Append(answer.RepeatedLines().Text(), answer.RepeatedLines().Length()))
        return;
    entry->lastUse = ++tick_;
    // Eviction waits until the new entry is complete, so a failed copy costs no remembered answer.
    // At 256 entries Drop leaves 255 and the new one makes 256 again.
    if (count_ == kCapacity) {
        Entry* oldest = first_;
        for (Entry* e = first_; e != nullptr; e = e->next) {
            if (e->lastUse < oldest->lastUse)
                oldest = e;
        }
        Drop(oldest);
    }
    entry->next = first_;
    first_ = entry.release();
    count_++;
}
