#include "store/CStoredFile.h"

#include <libxml/globals.h>
#include <libxml/parser.h>
#include <errno.h>
#include <new>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "base/XmlText.h"
#include "errors/CErrorReporter.h"
#include "store/CStoreSettings.h"
#include "xml/CXmlLibs.h"
#include "store/CLockDirectory.h"

// The last line of defence: a file that would not load again must never
// take the place of one that does.
static bool ReadsBack(const xmlChar* path)
{
    CFileInputStream stream(path);
    return CXmlLibs::ParsesWhole(&stream);
}

bool CStoredFile::Matches(const xmlChar* path) const
{
    if (xmlStrEqual(path_, path))
        return true;
    const char* target = stream_ != nullptr ? stream_->TargetPath() : nullptr;
    char* resolved = target != nullptr ? realpath(AsText(path), nullptr) : nullptr;
    bool same = resolved != nullptr && strcmp(resolved, target) == 0;
    free(resolved);
    return same;
}

CStoredFile::CStoredFile(xmlChar* path) : path_(path), stream_(nullptr), document_(nullptr), holders_(1) {}

CStoredFile::~CStoredFile()
{
    xmlFreeDoc(document_);
    delete stream_;
    xmlFree(path_);
}

bool CStoredFile::Open()
{
    stream_ = new (std::nothrow) CLockedFileStream(path_);
    if (stream_ == nullptr) {
        RAISE_OUT_OF_MEMORY();
        return false;
    }
    document_ = CXmlLibs::ParseStream(stream_, true);
    if (document_ != nullptr)
        return true;
    RaiseCause();
    stream_->Discard();
    return false;
}

// The lock a wait ran out on, for the log: whose, and how long ago its
// lease was renewed; and when to try again: once the lease would run out,
// when that is later than a wait's length.
void CStoredFile::RaiseLockOwner()
{
    const CStoreSettings& settings = CStoreSettings::Current();
    long long retry = (settings.LockWaitMilliseconds() + 999) / 1000;
    CLockDirectory::SState state;
    const char* lock = stream_->LockPath();
    if (lock != nullptr && CLockDirectory::Inspect(lock, &state)) {
        long long age = state.renewalAge;
        RaiseErrorDetail(kNoteLockOwner, "%s: host %s, pid %ld, lease renewed %s%lld.%03lld s ago", lock,
                         state.host[0] != '\0' ? state.host : "(unknown)", state.pid, age < 0 ? "(unknown) " : "",
                         age < 0 ? 0 : age / 1000, age < 0 ? 0 : age % 1000);
        long long left = age < 0 ? 0 : (settings.LeaseMilliseconds() - age + 999) / 1000;
        if (left > retry)
            retry = left;
    }
    RaiseErrorDetail(kNoteRetryAfter, "%lld", retry < 1 ? 1 : retry);
}

// Why the file could not be used, after what the loader raised.
void CStoredFile::RaiseCause()
{
    const char* path = AsText(path_);
    int error = stream_->FailedErrno();
    if (stream_->Busy()) {
        RaiseErrorDetail(kNoteLocked, "%s", path);
        RaiseLockOwner();
    }
    else if (stream_->FailedStep() != nullptr && error == ENOENT)
        RaiseErrorDetail(kNoteStoredFileCause, "%s: the file does not exist", path);
    else if (stream_->FailedStep() != nullptr)
        RaiseErrorDetail(kNoteStoredFileCause, "%s: %s failed: %s", path, stream_->FailedStep(), strerror(error));
    else if (stream_->WasEmpty())
        RaiseErrorDetail(kNoteStoredFileCause, "%s: the file is empty", path);
    else
        RaiseErrorDetail(kNoteStoredFileCause, "%s: the file is not well-formed XML", path);
}

// The lock is still held, so the file is as the request last left it.
bool CStoredFile::ReadAgain()
{
    CFileInputStream stream(path_);
    document_ = CXmlLibs::ParseStream(&stream, true);
    return document_ != nullptr;
}

xmlDocPtr CStoredFile::Document()
{
    if (document_ == nullptr && !ReadAgain())
        return nullptr;
    return document_;
}

void CStoredFile::RaiseSaveError(const char* cause)
{
    RaiseErrorDetail(kErrSaveFailed, "%s: %s", AsText(path_), cause);
}

bool CStoredFile::Save()
{
    errno = 0;
    if (stream_->WriteHandle() == nullptr && !stream_->Restart()) {
        RaiseSaveError(strerror(errno));
        return false;
    }
    FILE* file = stream_->WriteHandle();
    if (Document() == nullptr)
        return false;
    if (xmlDocFormatDump(file, document_, 1) < 0 || !stream_->Flush()) {
        char cause[256];
        snprintf(cause, sizeof cause, "writing the new content failed: %s", strerror(errno != 0 ? errno : EIO));
        stream_->Restart();
        RaiseSaveError(cause);
        return false;
    }
    if (!WithinLimit()) {
        stream_->Restart();
        RaiseErrorDetail(kErrStoredFileTooLarge, "%s", AsText(path_));
        return false;
    }
    if (!ReadsBack(stream_->TemporaryPath())) {
        stream_->Restart();
        RaiseSaveError("the new content would not read back");
        return false;
    }
    return true;
}

// A new content over PELM_MAX_STORED_SIZE may not grow the file; a file
// already over it may still be made smaller. The stored file is the one
// this request last committed, as the lock is held.
bool CStoredFile::WithinLimit() const
{
    // Unseen, the new content is left to the read-back check.
    struct stat written;
    if (stat(AsText(stream_->TemporaryPath()), &written) != 0)
        return true;
    size_t limit = CStoreSettings::Current().MaxStoredBytes();
    if (static_cast<unsigned long long>(written.st_size) <= limit)
        return true;
    struct stat stored;
    return stat(stream_->TargetPath(), &stored) == 0 && written.st_size <= stored.st_size;
}

void CStoredFile::Revert()
{
    xmlFreeDoc(document_);
    document_ = nullptr;
    stream_->Restart();
}
