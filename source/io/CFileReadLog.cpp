/*
 * Records which files a piece of work read and in what version, so that a later IsCurrent can tell
 * whether a result built from them still holds. Active logs form a chain from g_innermost through
 * outer_; Begin puts a log at its head and End unlinks it. Note examines a file once and passes
 * the same identity to each log in the chain, while NoteUri first turns a URI into a path. What
 * cannot be recorded sets incomplete_ instead of failing the read.
 */
#include "io/CFileReadLog.h"

#include <libxml/globals.h>
#include <libxml/uri.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "base/CMallocString.h"
#include "base/ParentDirectory.h"

static CFileReadLog* g_innermost = nullptr;

CFileReadLog::CFileReadLog()
    : entries_(nullptr), count_(0), capacity_(0), incomplete_(false), recent_(false), newest_(0),
      active_(false), outer_(nullptr)
{
}

CFileReadLog::~CFileReadLog()
{
    End();
    for (int i = 0; i < count_; i++)
        free(entries_[i].path);
    free(entries_);
}

void CFileReadLog::Begin()
{
    if (active_)
        return;
    outer_ = g_innermost;
    g_innermost = this;
    active_ = true;
}

// Logs end in nested order, so this one is the innermost; should one be
// ended out of order, it is unlinked wherever it stands.
void CFileReadLog::End()
{
    if (!active_)
        return;
    CFileReadLog** link = &g_innermost;
    while (*link != nullptr && *link != this)
        link = &(*link)->outer_;
    if (*link == this)
        *link = outer_;
    outer_ = nullptr;
    active_ = false;
}

// The directory's modification time stands for a file that is not there.
static time_t ModificationOfMissing(const char* path)
{
    char directory[PATH_MAX];
    if (!ParentDirectory(path, directory, sizeof directory))
        return 0;
    CFileIdentity identity;
    identity.Read(directory);
    return identity.ModifiedAt();
}

CFileIdentity CFileReadLog::Note(const char* path)
{
    CFileIdentity identity;
    if (path == nullptr || g_innermost == nullptr) {
        // Without an active log the caller still gets the identity.
        if (path != nullptr)
            identity.Read(path);
        return identity;
    }
    time_t modified = identity.Read(path) ? identity.ModifiedAt() : ModificationOfMissing(path);
    time_t now = time(nullptr);
    for (CFileReadLog* log = g_innermost; log != nullptr; log = log->outer_)
        log->Add(path, identity, modified, now);
    return identity;
}

void CFileReadLog::NoteUnwatchable()
{
    for (CFileReadLog* log = g_innermost; log != nullptr; log = log->outer_)
        log->incomplete_ = true;
}

bool CFileReadLog::Grow()
{
    int capacity = capacity_ == 0 ? 8 : capacity_ * 2;
    // A failed realloc leaves the old array valid and owned by entries_. Entries are moved
    // bytewise, so CFileIdentity must stay plain data.
    Entry* entries = static_cast<Entry*>(realloc(entries_, sizeof(Entry) * static_cast<size_t>(capacity)));
    if (entries == nullptr)
        return false;
    entries_ = entries;
    capacity_ = capacity;
    return true;
}

// A file read twice keeps the identity of its first read: a change in
// between makes the log out of date, which is what it should then be.
void CFileReadLog::Add(const char* path, const CFileIdentity& identity, time_t modified, time_t now)
{
    // These two marks come before the search for duplicates, so a repeated read still counts
    // towards them.
    if (modified > newest_)
        newest_ = modified;
    if (identity.ChangedNear(now))
        recent_ = true;
    for (int i = 0; i < count_; i++) {
        if (strcmp(entries_[i].path, path) == 0)
            return;
    }
    char* copy = count_ < capacity_ || Grow() ? strdup(path) : nullptr;
    if (copy == nullptr) {
        incomplete_ = true;
        return;
    }
    entries_[count_].path = copy;
    entries_[count_].identity = identity;
    count_++;
}

// A file noted absent must still be absent. An empty log is current, and incomplete_ is not looked
// at here: callers have to ask IsIncomplete too.
bool CFileReadLog::IsCurrent() const
{
    for (int i = 0; i < count_; i++) {
        CFileIdentity now;
        now.Read(entries_[i].path);
        if (now != entries_[i].identity)
            return false;
    }
    return true;
}

void CFileReadLog::AddAll(const CFileReadLog& other)
{
    time_t now = time(nullptr);
    // The 0 leaves newest_ alone; other's value, which includes the directories of absent files,
    // is merged below.
    for (int i = 0; i < other.count_; i++)
        Add(other.entries_[i].path, other.entries_[i].identity, 0, now);
    if (other.newest_ > newest_)
        newest_ = other.newest_;
    recent_ = recent_ || other.recent_;
    incomplete_ = incomplete_ || other.incomplete_;
}

// A scheme is letters, digits, '+', '-' and '.' before the first ':'.
static bool HasScheme(const char* uri)
{
    size_t length = strspn(uri, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.");
    return length > 0 && uri[length] == ':';
}

char* CFileReadLog::PathOfUri(const char* uri)
{
    if (uri == nullptr)
        return nullptr;
    static const char kFile[] = "file://";
    if (strncmp(uri, kFile, sizeof kFile - 1) != 0)
        return HasScheme(uri) ? nullptr : strdup(uri);
    const char* rest = uri + sizeof kFile - 1;
    // Skips 9 of the 10 characters to keep the slash: "localhost/a" becomes "/a". Another host's
    // name fails the next test.
    if (strncmp(rest, "localhost/", 10) == 0)
        rest += 9;
    if (rest[0] != '/')
        return nullptr;
    char* unescaped = xmlURIUnescapeString(rest, 0, nullptr);
    // Copied because callers release the path with free, while libxml2's string needs xmlFree.
    char* path = unescaped != nullptr ? strdup(unescaped) : nullptr;
    xmlFree(unescaped);
    return path;
}

void CFileReadLog::NoteUri(const char* uri)
{
    if (uri == nullptr || g_innermost == nullptr)
        return;
    char* path = PathOfUri(uri);
    // Running out of memory also ends here, so a lost path marks the logs incomplete.
    if (path == nullptr) {
        NoteUnwatchable();
        return;
    }
    Note(path);
    free(path);
}
