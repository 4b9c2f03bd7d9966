// The stream through which a stored XML file is read for change: it holds
// the file's lock directory (path + ".d") and, inside it, a temporary file
// of this holder's own that receives the new content and is renamed over
// the file. The path is that of the file itself, symbolic links resolved.
#ifndef PELM_CLOCKEDFILESTREAM_H
#define PELM_CLOCKEDFILESTREAM_H

#include <stdio.h>
#include <sys/types.h>

#include "io/CFileInputStream.h"

class CLockedFileStream : public CFileInputStream {
public:
    explicit CLockedFileStream(const xmlChar* path);
    // A stream still holding the lock discards: a lock left behind would
    // wedge the file for as long as the process lives.
    ~CLockedFileStream() override;

    // Takes the lock, creates the temporary file and opens the stored file.
    // A failed open removes whatever it had created itself.
    bool Open() override;
    // Whether the last Open failed because another writer held the lock for
    // the whole wait.
    bool Busy() const override { return busy_; }
    // What made the last Open fail, for the error log: a step ("locking",
    // "reading", ...) and its errno; null and 0 when it did not fail, or
    // failed for being busy.
    const char* FailedStep() const { return failedStep_; }
    int FailedErrno() const { return failedErrno_; }
    // Whether the stored file was empty when it was opened.
    bool WasEmpty() const { return statusKnown_ && size_ == 0; }

    // The open temporary file; borrowed, null before Open and after Flush.
    FILE* WriteHandle() const { return writeHandle_; }
    // Makes the written content durable: flush, fsync and close the
    // temporary file. False when any of these failed.
    bool Flush();
    // Renames the temporary file over the stored file (flushing it first if
    // needed) and keeps the lock; Restart gives the next write its file. On
    // failure (kErrSaveFailed raised, naming the file and the cause) the stored
    // file is left as it was and the temporary file is removed.
    bool Replace();
    // A new, empty temporary file in place of whatever was written since
    // the last Replace; false when it cannot be created.
    bool Restart();
    // Removes the temporary file and releases the lock, as far as this
    // stream created them.
    void Discard();
    // The temporary file was renamed into place by a commit of several
    // files; as after Replace, the lock stays.
    void Replaced();

    const char* LockPath() const { return lockPath_; }
    const xmlChar* TemporaryPath() const { return temporaryPath_; }
    // The stored file with every symbolic link resolved; null before Open.
    const char* TargetPath() const { return target_; }

private:
    bool TakeLock();
    bool Fail(const char* step);
    bool CreateTemporary();
    void RemoveTemporary();
    void KeepPermissions();

    FILE* writeHandle_;
    xmlChar* temporaryPath_;
    char* lockPath_;
    char* target_;
    bool locked_;
    bool busy_;
    bool temporaryCreated_;
    // The stored file's permission bits, owner and group, as it was opened.
    bool statusKnown_;
    mode_t mode_;
    uid_t owner_;
    gid_t group_;
    off_t size_;
    const char* failedStep_;
    int failedErrno_;
};

#endif
