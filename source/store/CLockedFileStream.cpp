#include "store/CLockedFileStream.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <libxml/globals.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/XmlText.h"
#include "errors/CErrorReporter.h"
#include "store/PathWithSuffix.h"
#include "store/StoreNames.h"
#include "store/CCommitJournal.h"
#include "store/CLockDirectory.h"

CLockedFileStream::CLockedFileStream(const xmlChar* path)
    : CFileInputStream(path),
      writeHandle_(nullptr),
      temporaryPath_(nullptr),
      lockPath_(nullptr),
      target_(nullptr),
      locked_(false),
      busy_(false),
      temporaryCreated_(false),
      statusKnown_(false),
      mode_(0),
      owner_(0),
      group_(0),
      size_(0),
      failedStep_(nullptr),
      failedErrno_(0)
{
}

CLockedFileStream::~CLockedFileStream()
{
    Discard();
    xmlFree(temporaryPath_);
    free(lockPath_);
    free(target_);
}

// Keeps what failed before the clean-up can change errno, then cleans up.
bool CLockedFileStream::Fail(const char* step)
{
    failedStep_ = step;
    failedErrno_ = errno;
    Discard();
    return false;
}

bool CLockedFileStream::Open()
{
    busy_ = false;
    failedStep_ = nullptr;
    failedErrno_ = 0;
    if (GetPath() == nullptr)
        return false;
    // The file behind a symbolic link is the one that is locked and
    // replaced, in its own directory: the link stays a link, and every path
    // to the file meets the same lock.
    free(target_);
    target_ = realpath(AsText(GetPath()), nullptr);
    if (target_ == nullptr)
        return Fail("finding the file");
    xmlFree(temporaryPath_);
    free(lockPath_);
    lockPath_ = PathWithSuffix(target_, kLockSuffix);
    // The new content lives in this holder's room inside the lock and is
    // made and renamed from there: once a breaker has moved the lock away,
    // both find nothing, and a holder whose lease ran out can never commit
    // over the next writer.
    char room[PATH_MAX];
    char owner[256];
    char name[PATH_MAX];
    bool named = lockPath_ != nullptr && CLockDirectory::RoomOf(lockPath_, room, sizeof room) &&
                 CLockDirectory::OwnerName(owner, sizeof owner) &&
                 snprintf(name, sizeof name, "%s/%s%s", room, kNewContentPrefix, owner) < static_cast<int>(sizeof name);
    temporaryPath_ = named ? xmlStrdup(AsXml(name)) : nullptr;
    if (temporaryPath_ == nullptr || lockPath_ == nullptr) {
        RAISE_OUT_OF_MEMORY();
        return false;
    }
    if (!TakeLock())
        return busy_ ? false : Fail("locking");
    if (!CCommitJournal::Recover(target_))
        return Fail("finishing an interrupted commit");
    if (!OpenFile())
        return Fail("reading");
    struct stat status;
    statusKnown_ = fstat(fileno(file_), &status) == 0;
    if (statusKnown_) {
        mode_ = status.st_mode & 07777;
        owner_ = status.st_uid;
        group_ = status.st_gid;
        size_ = status.st_size;
    }
    if (!CreateTemporary())
        return Fail("creating the temporary file");
    return true;
}

// The lock directory is the mutual exclusion between writer processes; its
// waiting policy and the breaking of abandoned locks live in CLockDirectory.
bool CLockedFileStream::TakeLock()
{
    locked_ = CLockDirectory::Take(lockPath_, &busy_);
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

// The name is this holder's alone, so nothing else is ever found there.
bool CLockedFileStream::CreateTemporary()
{
    writeHandle_ = fopen(AsText(temporaryPath_), "wbx");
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
        unlink(AsText(temporaryPath_));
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
    if (!locked_ || !temporaryCreated_) {
        RaiseErrorDetail(kErrSaveFailed, "%s: no new content was written", target_ != nullptr ? target_ : "");
        return false;
    }
    if (writeHandle_ != nullptr && !Flush()) {
        RaiseErrorDetail(kErrSaveFailed, "%s: writing the new content failed: %s", target_, strerror(errno));
        RemoveTemporary();
        return false;
    }
    // One atomic replace: readers see the old file or the new one, never
    // none, and a failed rename leaves the old file in place.
    if (rename(AsText(temporaryPath_), target_) != 0) {
        if (errno == ENOENT)
            RaiseErrorDetail(kErrSaveFailed, "%s: the lock was broken: its lease ran out", target_);
        else
            RaiseErrorDetail(kErrSaveFailed, "%s: rename failed: %s", target_, strerror(errno));
        RemoveTemporary();
        return false;
    }
    temporaryCreated_ = false;
    SyncDirectoryOf(target_);
    return true;
}

void CLockedFileStream::Replaced()
{
    temporaryCreated_ = false;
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
        CLockDirectory::Release(lockPath_);
    locked_ = false;
}
