#include "CLockedFileStream.h"

#include <errno.h>
#include <fcntl.h>
#include <libxml/globals.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../CConfig.h"
#include "../CErrorReporter.h"
#include "CLockDirectory.h"

static const char* AsPath(const xmlChar* path)
{
    return reinterpret_cast<const char*>(path);
}

// Without this the rename itself may be lost in a crash even though the
// file's data blocks were synced.
static void SyncDirectoryOf(const xmlChar* path)
{
    xmlChar* directory = DirectoryOf(path);
    if (directory == nullptr)
        return;
    int descriptor = open(AsPath(directory), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    xmlFree(directory);
    if (descriptor < 0)
        return;
    fsync(descriptor);
    close(descriptor);
}

CLockedFileStream::CLockedFileStream(const xmlChar* path)
    : CFileInputStream(path),
      writeHandle_(nullptr),
      temporaryPath_(nullptr),
      lockPath_(nullptr),
      locked_(false),
      busy_(false),
      temporaryCreated_(false),
      statusKnown_(false),
      mode_(0),
      owner_(0),
      group_(0)
{
}

CLockedFileStream::~CLockedFileStream()
{
    Discard();
    xmlFree(temporaryPath_);
    xmlFree(lockPath_);
}

bool CLockedFileStream::Open()
{
    busy_ = false;
    if (GetPath() == nullptr)
        return false;
    xmlFree(temporaryPath_);
    xmlFree(lockPath_);
    temporaryPath_ = xmlStrncatNew(GetPath(), reinterpret_cast<const xmlChar*>(".temp"), -1);
    lockPath_ = xmlStrncatNew(GetPath(), reinterpret_cast<const xmlChar*>(".d"), -1);
    if (temporaryPath_ == nullptr || lockPath_ == nullptr) {
        RAISE_OUT_OF_MEMORY();
        return false;
    }
    if (!TakeLock())
        return false;
    if (!CFileInputStream::Open()) {
        Discard();
        return false;
    }
    struct stat status;
    statusKnown_ = fstat(fileno(file_), &status) == 0;
    if (statusKnown_) {
        mode_ = status.st_mode & 07777;
        owner_ = status.st_uid;
        group_ = status.st_gid;
    }
    if (!CreateTemporary()) {
        Discard();
        return false;
    }
    return true;
}

// The lock directory is the mutual exclusion between writer processes; its
// waiting policy and the breaking of abandoned locks live in CLockDirectory.
bool CLockedFileStream::TakeLock()
{
    locked_ = CLockDirectory::Take(AsPath(lockPath_), &busy_);
    return locked_;
}

static bool ChangeOwner(int descriptor, uid_t owner, gid_t group)
{
    return fchown(descriptor, owner, group) == 0;
}

// The new file gets the stored file's owner and group where this process
// may give them (the group alone where only that is allowed), then its
// permission bits: changing the owner may clear some of them.
void CLockedFileStream::KeepPermissions()
{
    if (!statusKnown_)
        return;
    int descriptor = fileno(writeHandle_);
    struct stat status;
    if (fstat(descriptor, &status) == 0 && (status.st_uid != owner_ || status.st_gid != group_))
        ChangeOwner(descriptor, owner_, group_) || ChangeOwner(descriptor, static_cast<uid_t>(-1), group_);
    fchmod(descriptor, mode_);
}

// A temporary file found under our lock was left by a writer that died; it
// is removed rather than reused, so that whatever it is (a link, say) it
// never ends up renamed over the stored file.
bool CLockedFileStream::CreateTemporary()
{
    if (unlink(AsPath(temporaryPath_)) != 0 && errno != ENOENT)
        return false;
    writeHandle_ = fopen(AsPath(temporaryPath_), "wbx");
    if (writeHandle_ == nullptr)
        return false;
    temporaryCreated_ = true;
    KeepPermissions();
    return true;
}

void CLockedFileStream::RemoveTemporary()
{
    if (writeHandle_ != nullptr) {
        fclose(writeHandle_);
        writeHandle_ = nullptr;
    }
    if (temporaryCreated_)
        unlink(AsPath(temporaryPath_));
    temporaryCreated_ = false;
}

bool CLockedFileStream::Flush()
{
    if (writeHandle_ == nullptr)
        return false;
    bool flushed = fflush(writeHandle_) == 0 && ferror(writeHandle_) == 0 &&
                   fsync(fileno(writeHandle_)) == 0;
    bool closed = fclose(writeHandle_) == 0;
    writeHandle_ = nullptr;
    return flushed && closed;
}

bool CLockedFileStream::Replace()
{
    if (!locked_ || !temporaryCreated_)
        return false;
    if (writeHandle_ != nullptr && !Flush()) {
        RemoveTemporary();
        return false;
    }
    // One atomic replace: readers see the old file or the new one, never
    // none, and a failed rename leaves the old file in place.
    if (rename(AsPath(temporaryPath_), AsPath(GetPath())) != 0) {
        RemoveTemporary();
        return false;
    }
    temporaryCreated_ = false;
    SyncDirectoryOf(GetPath());
    return true;
}

bool CLockedFileStream::Commit()
{
    if (!Replace()) {
        Discard();
        return false;
    }
    CLockDirectory::Release(AsPath(lockPath_));
    locked_ = false;
    return true;
}

bool CLockedFileStream::Restart()
{
    RemoveTemporary();
    return locked_ && CreateTemporary();
}

void CLockedFileStream::Discard()
{
    RemoveTemporary();
    if (locked_)
        CLockDirectory::Release(AsPath(lockPath_));
    locked_ = false;
}
