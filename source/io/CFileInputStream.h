// Reads a local file; the open is retried because a stored file may be in the
// middle of being replaced by another process.
#ifndef PELM_CFILEINPUTSTREAM_H
#define PELM_CFILEINPUTSTREAM_H

#include <stdio.h>

#include "io/CInputStream.h"

class CFileInputStream : public CInputStream {
public:
    explicit CFileInputStream(const xmlChar* path);
    ~CFileInputStream() override;

    bool Open() override;
    int Read(void* buffer, size_t size) override;
    void Close() override;

protected:
    // Opens the file (path, or what the read guard chose) without the read
    // guard.
    bool OpenFile(const char* path = nullptr);

    FILE* file_;

private:
    bool Buffered();

    // The stdio buffer of the open file; none while closed.
    char* buffer_;
};

// What the reading rule of the store chose for one file (see
// CCommitJournal::ChooseRead): the file to open (null: the path itself;
// otherwise an owned path, released with free, of the content from before a
// commit in progress), and whether a commit record lay beside the file.
struct SReadChoice {
    char* open;
    bool commitRecord;
};

// Run with the path before a file is opened for reading: the store there
// chooses what a reader sees while a commit is in progress, and finishes one
// that a killed writer left. False fails the open. Every reader of files
// goes through it: file streams, and the documents, stylesheets and
// entities that the XML libraries load themselves.
typedef bool (*ReadGuard)(const char* path, SReadChoice* choice);
void InstallReadGuard(ReadGuard guard);
// The installed guard for the local file that uri names (a path, or a
// file: URI); true (and nothing chosen) for other URIs and when no guard is
// installed. *open receives an owned path to load instead, or null. With
// record, the file joins the request's read log (CReadLog).
bool GuardUriRead(const char* uri, char** open, bool record = true);
// The installed guard for the file path itself, recording nothing.
bool GuardPathRead(const char* path, char** open);

// How an open by the reading rule ended.
enum EGuardedOpen {
    kOpenedGuarded,
    // Not a local file, or no guard installed (OpenGuardedUri only): the
    // caller loads it as it would without the store.
    kNotGuarded,
    // The guard refused: a recovery that was due could not be done.
    kGuardRefused,
    // The file itself could not be opened (errno).
    kOpenFailed,
    // What the guard chose vanished at every choice.
    kChoiceGone
};
// Opens for reading what the installed guard chooses for path: the one
// rule of every reader of stored files. A chosen old content that vanished
// before the open means its commit went through, and the guard is asked
// again (3 choices at most); on a shared file system a name that is missing
// for a moment or a stale handle (ESTALE) gets fresh lookups after short
// pauses. With record, the identity of what was opened joins the request's
// read log. Null unless *outcome is kOpenedGuarded.
FILE* OpenGuarded(const char* path, bool record, EGuardedOpen* outcome);
// The same for the local file that uri names (a path, or a file: URI),
// recorded; *file null unless kOpenedGuarded is returned.
EGuardedOpen OpenGuardedUri(const char* uri, FILE** file);

// Opens path with mode, up to 5 attempts 1 ms apart; null when all failed.
FILE* OpenWithRetries(const char* path, const char* mode);
void SleepMilliseconds(int milliseconds);

#endif
