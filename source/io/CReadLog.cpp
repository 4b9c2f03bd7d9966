#include "io/CReadLog.h"

#include <stdlib.h>
#include <string.h>

#include <new>

#include "io/CFileInputStream.h"

namespace {

struct Read {
    char* path;
    CFileIdentity identity;
    bool verified;
    Read* next;
};

// The files the request commits, resolved.
struct Own {
    char* path;
    Own* next;
};

// The last read first.
Read* g_reads = nullptr;
Own* g_own = nullptr;
bool g_committed = false;
// Whether, when the last file was read after a commit of the request, every
// file read was still current: then they were one commit at that moment.
bool g_currentAtLastRead = true;
char* g_refused = nullptr;

// The identity of what a reader of path would open now.
bool IdentityNow(const char* path, CFileIdentity* identity)
{
    char* open = nullptr;
    bool known = GuardPathRead(path, &open) && identity->Read(open != nullptr ? open : path);
    free(open);
    return known;
}

// A new content that is gone once committed is found by its name.
bool IsOwn(const char* path)
{
    if (g_own == nullptr)
        return false;
    bool own = false;
    for (Own* entry = g_own; entry != nullptr && !own; entry = entry->next)
        own = strcmp(entry->path, path) == 0;
    char* resolved = own ? nullptr : realpath(path, nullptr);
    for (Own* entry = g_own; entry != nullptr && resolved != nullptr && !own; entry = entry->next)
        own = strcmp(entry->path, resolved) == 0;
    free(resolved);
    return own;
}

// Whether every file read, but the request's own, would be read the same
// now; *changed: the first that would not.
bool AllCurrent(const char** changed)
{
    for (Read* read = g_reads; read != nullptr; read = read->next) {
        CFileIdentity now;
        if ((!IdentityNow(read->path, &now) || !now.SameContent(read->identity)) && !IsOwn(read->path)) {
            *changed = read->path;
            return false;
        }
    }
    return true;
}

bool AnyUnverified()
{
    for (Read* read = g_reads; read != nullptr; read = read->next) {
        if (!read->verified && !IsOwn(read->path))
            return true;
    }
    return false;
}

// Whether the last file read would still be read the same: then what was
// read of it is what its identity says, whenever that was taken.
bool LastStillCurrent()
{
    CFileIdentity now;
    return g_reads != nullptr &&
           (IsOwn(g_reads->path) || (IdentityNow(g_reads->path, &now) && now.SameContent(g_reads->identity)));
}

// The verified reads were one commit at the last check; the others were
// read after it. Together they are one commit when all are current now,
// or were when the last of them was read after a commit of the request.
bool OneCommit(const char** changed)
{
    if (!AnyUnverified())
        return true;
    const char* first = nullptr;
    if (AllCurrent(&first) || (g_committed && g_currentAtLastRead && LastStillCurrent()))
        return true;
    *changed = first;
    return false;
}

}  // namespace

void CReadLog::Begin()
{
    End();
}

void CReadLog::End()
{
    while (g_reads != nullptr) {
        Read* next = g_reads->next;
        free(g_reads->path);
        delete g_reads;
        g_reads = next;
    }
    while (g_own != nullptr) {
        Own* next = g_own->next;
        free(g_own->path);
        delete g_own;
        g_own = next;
    }
    free(g_refused);
    g_refused = nullptr;
    g_committed = false;
    g_currentAtLastRead = true;
}

void CReadLog::Record(const char* path, const CFileIdentity& identity)
{
    for (Read* read = g_reads; read != nullptr; read = read->next) {
        if (strcmp(read->path, path) == 0)
            return;
    }
    Read* read = new (std::nothrow) Read{strdup(path), identity, false, g_reads};
    if (read == nullptr)
        return;
    if (read->path == nullptr) {
        delete read;
        return;
    }
    g_reads = read;
    // After a commit nothing can be read again: what this read meets is
    // noted now, while the earlier reads can still be compared with it.
    const char* changed = nullptr;
    if (g_committed)
        g_currentAtLastRead = AllCurrent(&changed);
}

void CReadLog::NoteOwn(const char* path)
{
    Own* own = new (std::nothrow) Own{strdup(path), g_own};
    if (own == nullptr)
        return;
    if (own->path == nullptr) {
        delete own;
        return;
    }
    g_own = own;
}

bool CReadLog::ReadyToCommit(const char** changed)
{
    if (!OneCommit(changed)) {
        if (!g_committed && g_refused == nullptr)
            g_refused = strdup(*changed);
        return false;
    }
    for (Read* read = g_reads; read != nullptr; read = read->next)
        read->verified = true;
    g_currentAtLastRead = true;
    return true;
}

void CReadLog::NoteCommitted()
{
    g_committed = true;
}

bool CReadLog::Committed()
{
    return g_committed;
}

const char* CReadLog::Refused()
{
    return g_refused;
}

bool CReadLog::Unchanged(const char** changed)
{
    return OneCommit(changed);
}
