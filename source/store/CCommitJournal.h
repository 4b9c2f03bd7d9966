// The commit of a command that changes several stored files: all of them
// take their new content or none does, also when a rename fails or the
// process dies between two renames.
//
// Before the first rename, each file's new content lies synced in its
// temporary file (inside the file's lock directory), a hard link keeps its old content
// (path + ".old"), and a copy of the commit record, which names every file
// of the command, lies beside it (path + ".commit"). The commit is decided
// when the record beside the first file is removed. Until then a failure
// puts every old content back, and so does whoever takes the lock of a file
// that has a record beside it later on: a killed writer leaves its files
// locked, and the next writer or reader breaks the lock and finds the
// record. Once the first record is gone, what remains is clean-up.
//
// Invariants: a record beside a file exists only while the file's lock is
// held by the committer, by a recoverer, or by a process that died; no
// temporary file is renamed before every link and every record is in place;
// undoing handles the first file last, so its record outlives every other
// file's undo.
#ifndef PELM_CCOMMITJOURNAL_H
#define PELM_CCOMMITJOURNAL_H

#include "io/CFileInputStream.h"

// How one step of a commit ended (see CCommitJournal.cpp).
enum ECommitStep : int;

class CCommitJournal {
public:
    CCommitJournal();
    ~CCommitJournal();

    // Adds a stored file by its resolved path and its temporary file, which
    // must hold the synced new content. False when out of memory.
    bool Add(const char* path, const char* temporary);
    // Renames every temporary file into place, or none. On failure raises
    // kErrSaveFailed naming the file and the cause; every file then holds its old
    // content, or a record stays for the next writer or reader to undo.
    bool Commit();

    // Called with the lock of path held, before path is read: completes or
    // undoes an interrupted commit that involved path. False (nothing read
    // yet, nothing changed) when the locks of the other files could not be
    // taken.
    static bool Recover(const char* path);
    // The reading rule, for every reader of a stored file (readers take no
    // lock and never wait on a commit): with no commit record beside path,
    // the file itself; with one of a commit that runs under a live lease
    // and has not reached its commit point, the old content it keeps
    // (choice->open); once the point has passed, the file; when the
    // commit's writer is gone or its lease ran out, the commit is recovered
    // first, under the locks of all its files, and the file read. A reader
    // takes only locks that are free at once: when another process holds
    // one, that one recovers, and the reader reads as while the lease ran;
    // so it does when its own recovery stopped halfway.
    // choice->commitRecord tells whether a record lay beside the file.
    // False when the record cannot be read.
    static bool ChooseRead(const char* path, SReadChoice* choice);

    CCommitJournal(const CCommitJournal&) = delete;
    CCommitJournal& operator=(const CCommitJournal&) = delete;

private:
    bool HoldsAll() const;
    ECommitStep Prepare();
    ECommitStep WriteRecords();
    void Undo(int renamed);
    void Forget();

    char** paths_;
    char** temporaries_;
    int count_;
    char* record_;
    int recordLength_;
};

// Makes a rename or removal in path's directory durable.
bool SyncDirectoryOf(const char* path);

#endif
