// The stream through which a stored XML file is read for change: it holds
// the file's lock directory (path + ".d") and a temporary file (path +
// ".temp") that receives the new content and is renamed over the file. The
// path is that of the file itself, symbolic links resolved.
#ifndef PELM_CLOCKEDFILESTREAM_H
#define PELM_CLOCKEDFILESTREAM_H

#include <stdio.h>

#include "../CFileInputStream.h"

class CLockedFileStream : public CFileInputStream {
public:
    explicit CLockedFileStream(const xmlChar* path);
    ~CLockedFileStream() override;

    // Takes the lock, creates the temporary file and opens the stored file.
    // A failed open removes whatever it had created itself.
    bool Open() override;

    // The open temporary file; borrowed, null before Open and after Flush.
    FILE* WriteHandle() const { return writeHandle_; }
    // Makes the written content durable: flush, fsync and close the
    // temporary file. False when any of these failed.
    bool Flush();
    // Renames the temporary file over the stored file (flushing it first if
    // needed) and releases the lock. On failure the stored file is left as
    // it was and the stream is discarded.
    bool Commit();
    // Removes the temporary file and releases the lock, as far as this
    // stream created them.
    void Discard();
    // After the temporary file was renamed into place by another party (a
    // commit of several files): releases the lock.
    void Replaced();

    const xmlChar* LockPath() const { return lockPath_; }
    const xmlChar* TemporaryPath() const { return temporaryPath_; }
    // The stored file with every symbolic link resolved; null before Open.
    const char* TargetPath() const { return target_; }

private:
    bool TakeLock();
    bool RemoveStaleLink();
    bool CreateTemporary();

    FILE* writeHandle_;
    xmlChar* temporaryPath_;
    xmlChar* lockPath_;
    char* target_;
    bool locked_;
    bool temporaryCreated_;
};

#endif
