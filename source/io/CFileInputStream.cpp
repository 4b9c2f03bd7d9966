#include "io/CFileInputStream.h"

#include <errno.h>
#include <libxml/uri.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>

#include "base/XmlText.h"
#include "io/CReadLog.h"

enum { kOpenAttempts = 5, kReadBufferSize = 1 << 16, kChoiceAttempts = 3 };

static ReadGuard g_readGuard = nullptr;

void InstallReadGuard(ReadGuard guard)
{
    g_readGuard = guard;
}

// A commit between this look and the library's load makes the request
// read again, never combine two commits: the identity is taken first.
static bool ChooseAndRecord(const char* path, char** open, bool record)
{
    SReadChoice choice = {nullptr, false};
    if (!g_readGuard(path, &choice))
        return false;
    CFileIdentity identity;
    if (record && identity.Read(choice.open != nullptr ? choice.open : path))
        CReadLog::Record(path, identity);
    *open = choice.open;
    return true;
}

bool GuardPathRead(const char* path, char** open)
{
    *open = nullptr;
    return g_readGuard == nullptr || ChooseAndRecord(path, open, false);
}

void SleepMilliseconds(int milliseconds)
{
    struct timespec pause = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    nanosleep(&pause, nullptr);
}

FILE* OpenWithRetries(const char* path, const char* mode)
{
    for (int attempt = 1;; attempt++) {
        FILE* file = fopen(path, mode);
        if (file != nullptr || attempt == kOpenAttempts)
            return file;
        SleepMilliseconds(1);
    }
}

CFileInputStream::CFileInputStream(const xmlChar* path) : CInputStream(path), file_(nullptr), buffer_(nullptr) {}

CFileInputStream::~CFileInputStream()
{
    Close();
}

// Whether path lies on a file system that other hosts may change: FUSE
// (GlusterFS among others) or NFS.
static bool Shared(const char* path)
{
    enum : unsigned long { kFuse = 0x65735546, kNfs = 0x6969 };
    struct statfs system;
    if (statfs(path, &system) != 0) {
        char directory[PATH_MAX];
        const char* slash = strrchr(path, '/');
        if (slash == nullptr || snprintf(directory, sizeof directory, "%.*s", static_cast<int>(slash - path) + 1,
                                         path) >= static_cast<int>(sizeof directory) ||
            statfs(directory, &system) != 0)
            return false;
    }
    unsigned long type = static_cast<unsigned long>(system.f_type);
    return type == kFuse || type == kNfs;
}

// A lookup from another host may miss a file for longer than a local rename
// takes, or find a handle that a rename made stale (ESTALE): on a shared
// file system the open is tried again, each time with a fresh lookup,
// after growing pauses (about 250 ms in all).
static FILE* OpenWhileWritten(const char* name, const char* stored)
{
    FILE* file = nullptr;
    for (int pause = 2; file == nullptr && pause <= 128; pause *= 2) {
        if ((errno != ENOENT && errno != ESTALE) || (errno == ENOENT && !Shared(stored)))
            return nullptr;
        SleepMilliseconds(pause);
        file = fopen(name, "rb");
    }
    return file;
}

// Opens name for reading, with the retries of OpenWithRetries and, on a
// shared file system, OpenWhileWritten (stored: the stored file's path).
static FILE* OpenReading(const char* name, const char* stored)
{
    FILE* file = OpenWithRetries(name, "rb");
    return file != nullptr ? file : OpenWhileWritten(name, stored);
}

// The old content of a commit that the read guard chose: gone (ENOENT)
// means the commit moved on, and only the guard can tell what to read now,
// so that is not waited out. A stale handle (ESTALE) gets fresh lookups.
static FILE* OpenChosen(const char* name)
{
    FILE* file = nullptr;
    for (int attempt = 0; file == nullptr && attempt < kOpenAttempts; attempt++) {
        file = fopen(name, "rb");
        if (file == nullptr && errno != ESTALE)
            return nullptr;
    }
    return file;
}

// The guard may choose the old content of a commit that another process
// finishes at that very moment: once that content is gone, the commit is
// through, and the guard is asked again.
FILE* OpenGuarded(const char* path, bool record, EGuardedOpen* outcome)
{
    for (int attempt = 1;; attempt++) {
        SReadChoice choice = {nullptr, false};
        if (g_readGuard != nullptr && !g_readGuard(path, &choice)) {
            *outcome = kGuardRefused;
            return nullptr;
        }
        FILE* file = choice.open != nullptr ? OpenChosen(choice.open) : OpenReading(path, path);
        bool choiceGone = file == nullptr && choice.open != nullptr && errno == ENOENT;
        free(choice.open);
        CFileIdentity identity;
        // What was opened, not what the name leads to by now.
        if (file != nullptr && record && identity.ReadOpen(fileno(file)))
            CReadLog::Record(path, identity);
        *outcome = file != nullptr ? kOpenedGuarded : choiceGone ? kChoiceGone : kOpenFailed;
        if (!choiceGone || attempt == kChoiceAttempts)
            return file;
    }
}

// The local file that uri names (a path, or a file: URI), in a new buffer;
// null for other URIs.
static char* LocalPathOf(const char* uri)
{
    xmlURIPtr parsed = xmlParseURI(uri);
    if (parsed == nullptr)
        return strdup(uri);
    char* path = nullptr;
    if ((parsed->scheme == nullptr || strcmp(parsed->scheme, "file") == 0) && parsed->path != nullptr)
        path = strdup(parsed->path);
    xmlFreeURI(parsed);
    return path;
}

EGuardedOpen OpenGuardedUri(const char* uri, FILE** file)
{
    *file = nullptr;
    char* path = g_readGuard != nullptr && uri != nullptr ? LocalPathOf(uri) : nullptr;
    if (path == nullptr)
        return kNotGuarded;
    EGuardedOpen outcome = kOpenFailed;
    *file = OpenGuarded(path, true, &outcome);
    free(path);
    return outcome;
}

bool GuardUriRead(const char* uri, char** open, bool record)
{
    *open = nullptr;
    if (g_readGuard == nullptr || uri == nullptr)
        return true;
    char* path = LocalPathOf(uri);
    bool passed = path == nullptr || ChooseAndRecord(path, open, record);
    free(path);
    return passed;
}

bool CFileInputStream::Open()
{
    if (GetPath() == nullptr)
        return false;
    EGuardedOpen outcome;
    file_ = OpenGuarded(AsText(GetPath()), true, &outcome);
    return Buffered();
}

bool CFileInputStream::OpenFile(const char* path)
{
    if (GetPath() == nullptr)
        return false;
    const char* stored = AsText(GetPath());
    file_ = OpenReading(path != nullptr ? path : stored, stored);
    return Buffered();
}

// The callers read 1 KiB at a time; without a buffer of its own stdio
// would turn that into a read of 4 KiB from the file each time.
bool CFileInputStream::Buffered()
{
    if (file_ == nullptr)
        return false;
    buffer_ = static_cast<char*>(malloc(kReadBufferSize));
    if (buffer_ != nullptr)
        setvbuf(file_, buffer_, _IOFBF, kReadBufferSize);
    return true;
}

int CFileInputStream::Read(void* buffer, size_t size)
{
    if (file_ == nullptr)
        return -1;
    return static_cast<int>(fread(buffer, 1, size, file_));
}

void CFileInputStream::Close()
{
    if (file_ == nullptr)
        return;
    fclose(file_);
    file_ = nullptr;
    free(buffer_);
    buffer_ = nullptr;
}
