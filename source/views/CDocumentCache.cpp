/*
 * Keeps parsed XML documents in an unordered array and lends them out by file identity and parse
 * options. A caller tries Find first; on a miss it parses the file and offers the result to Keep,
 * together with the identity Find filled in. Both stamp the entry from a rising tick, and MakeRoom
 * and Forget compare that stamp with requestTick_ to spare what the current request may still be
 * using. EndRequest moves that limit past every stamp given so far.
 */
#include "views/CDocumentCache.h"

#include <malloc.h>
#include <memory>
#include <new>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "base/CMallocString.h"
#include "io/CFileReadLog.h"
#include "io/CReadLog.h"

// Shared by every cache in the process; while it is null, Find and Keep go ahead without a check.
static CDocumentCache::CommitCheck g_commitCheck = nullptr;

CDocumentCache::CDocumentCache(size_t capacity)
    : entries_(nullptr), count_(0), capacity_entries_(0), used_(0), capacity_(capacity), tick_(0),
      requestTick_(1)
{
}

CDocumentCache::~CDocumentCache()
{
    while (count_ > 0)
        Drop(count_ - 1);
    free(entries_);
}

void CDocumentCache::SetCommitCheck(CommitCheck check)
{
    g_commitCheck = check;
}

size_t CDocumentCache::HeapInUse()
{
    struct mallinfo2 info = mallinfo2();
    // Blocks the allocator maps separately are counted in hblkhd, not in uordblks, so a large tree
    // needs both.
    return info.uordblks + info.hblkhd;
}

xmlDocPtr CDocumentCache::Find(const char* path, int options, CFileIdentity* identity)
{
    // A commit left halfway is finished first, so the identity read below
    // is that of the file's committed content.
    bool guarded = g_commitCheck == nullptr || g_commitCheck(path);
    *identity = CFileReadLog::Note(path);
    // The identity is filled in before this return because the caller hands it to Keep after
    // parsing.
    if (!guarded || !identity->IsPresent())
        return nullptr;
    for (int i = 0; i < count_; i++) {
        Entry& entry = entries_[i];
        if (entry.options != options || entry.identity != *identity)
            continue;
        if (!entry.read->IsCurrent())
            return nullptr;
        // As if they had been opened: a commit that changes one before the
        // answer is written makes the request read again.
        CReadLog::Record(path, *identity);
        for (int file = 0; file < entry.read->Count(); file++)
            CReadLog::Record(entry.read->Path(file), CFileReadLog::Note(entry.read->Path(file)));
        entry.lastUse = ++tick_;
        return entry.document;
    }
    return nullptr;
}

bool CDocumentCache::Grow()
{
    // Grows 0, 16, 32, 64 and so on. If realloc fails, the old array and its capacity stay valid.
    int capacity = capacity_entries_ == 0 ? 16 : capacity_entries_ * 2;
    Entry* entries = static_cast<Entry*>(realloc(entries_, sizeof(Entry) * static_cast<size_t>(capacity)));
    if (entries == nullptr)
        return false;
    entries_ = entries;
    capacity_entries_ = capacity;
    return true;
}

void CDocumentCache::Drop(int index)
{
    Entry& entry = entries_[index];
    xmlFreeDoc(entry.document);
    delete entry.read;
    free(entry.path);
    used_ -= entry.bytes;
    // The last entry fills the gap, so indexes are not stable across a Drop. The bytes must be
    // subtracted first, as this overwrites the entry they are read from.
    entries_[index] = entries_[count_ - 1];
    count_--;
}

// Least recently used out, never one the current request was lent.
bool CDocumentCache::MakeRoom(size_t bytes)
{
    while (used_ + bytes > capacity_) {
        int oldest = -1;
        for (int i = 0; i < count_; i++) {
            // With tick_ at 3 when a request ends, requestTick_ becomes 4: entries stamped 1 to 3
            // may go, while the next use is stamped 4 and stays.
            if (entries_[i].lastUse < requestTick_ && (oldest < 0 || entries_[i].lastUse < entries_[oldest].lastUse))
                oldest = i;
        }
        if (oldest < 0)
            return false;
        Drop(oldest);
    }
    return true;
}

bool CDocumentCache::Keep(const char* path, int options, const CFileIdentity& identity, xmlDocPtr document,
                          size_t bytes, const CFileReadLog& read)
{
    // A measured charge of 0 for a 4096-byte file becomes 4096, so no entry is charged less than
    // its file's size.
    if (bytes < identity.Size())
        bytes = identity.Size();
    if (document == nullptr || !identity.IsPresent() || identity.ChangedNear(time(nullptr)) || bytes > capacity_ ||
        read.IsIncomplete() || read.HasRecentChange())
        return false;
    if (g_commitCheck != nullptr && !g_commitCheck(path))
        return false;
    // Room is made first, since dropping an entry may also free a slot and spare the Grow.
    if (!MakeRoom(bytes) || (count_ == capacity_entries_ && !Grow()))
        return false;
    std::unique_ptr<CFileReadLog> files(new (std::nothrow) CFileReadLog());
    if (files != nullptr)
        files->AddAll(read);
    CMallocString copy(files != nullptr && !files->IsIncomplete() ? strdup(path) : nullptr);
    if (copy.IsNull())
        return false;
    // Nothing can fail from here on, so every false return above leaves the document with the
    // caller.
    Entry& entry = entries_[count_++];
    entry.path = copy.Take();
    entry.options = options;
    entry.identity = identity;
    entry.document = document;
    entry.read = files.release();
    entry.bytes = bytes;
    entry.lastUse = ++tick_;
    used_ += bytes;
    return true;
}

bool CDocumentCache::Holds(xmlDocPtr document) const
{
    for (int i = 0; i < count_; i++) {
        // Compares addresses: the lent document itself is found, a copy made from it is not.
        if (entries_[i].document == document)
            return true;
    }
    return false;
}

void CDocumentCache::Forget(const char* path)
{
    // Runs downwards because Drop moves the last entry into the freed slot; that entry has already
    // been examined.
    for (int i = count_ - 1; i >= 0; i--) {
        if (strcmp(entries_[i].path, path) == 0 && entries_[i].lastUse < requestTick_)
            Drop(i);
    }
}
