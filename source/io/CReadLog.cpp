#include "io/CReadLog.h"

#include <stdlib.h>
#include <string.h>

#include <new>

#include "io/CFileInputStream.h"

namespace {

struct Read {
    char* path;
    CFileIdentity identity;
    Read* next;
};

Read* g_reads = nullptr;
bool g_committed = false;

// The identity of what a reader of path would open now.
bool IdentityNow(const char* path, CFileIdentity* identity)
{
    char* open = nullptr;
    bool known = GuardPathRead(path, &open) && identity->Read(open != nullptr ? open : path);
    free(open);
    return known;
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
    g_committed = false;
}

void CReadLog::Record(const char* path, const CFileIdentity& identity)
{
    for (Read* read = g_reads; read != nullptr; read = read->next) {
        if (strcmp(read->path, path) == 0)
            return;
    }
    Read* read = new (std::nothrow) Read{strdup(path), identity, g_reads};
    if (read == nullptr)
        return;
    if (read->path == nullptr) {
        delete read;
        return;
    }
    g_reads = read;
}

void CReadLog::NoteCommitted()
{
    g_committed = true;
}

bool CReadLog::Unchanged(const char** changed)
{
    if (g_committed)
        return true;
    for (Read* read = g_reads; read != nullptr; read = read->next) {
        CFileIdentity now;
        if (!IdentityNow(read->path, &now) || now != read->identity) {
            *changed = read->path;
            return false;
        }
    }
    return true;
}
