// The files a piece of work read, each with its identity as it was looked at
// just before the read: what the answer of a request depended on, or what a
// stylesheet was compiled from. Files looked for and not found are listed
// too, as absent. Logs are begun and ended in nested order; every read is
// noted in each log begun and not yet ended (the library loaders that read
// imports, entity files and document() loads have no request to hand).
//
// Invariant: the chain of active logs holds only logs that are alive; each
// one is taken off the chain by End or by its destructor.
#ifndef PELM_CFILEREADLOG_H
#define PELM_CFILEREADLOG_H

#include <stddef.h>
#include <time.h>

#include "io/CFileIdentity.h"

class CFileReadLog {
public:
    CFileReadLog();
    ~CFileReadLog();

    // From now on, reads are noted here as well.
    void Begin();
    void End();

    // Looks path up once, notes it in every active log (once per log) and
    // gives its identity; a file that cannot be examined is noted absent.
    static CFileIdentity Note(const char* path);
    // Notes in every active log that the work read something that is not a
    // local file, whose version cannot be watched.
    static void NoteUnwatchable();
    // Notes what a library loader is about to read: a local file by its
    // path (a file: URI or a path), anything else as unwatchable.
    static void NoteUri(const char* uri);
    // The local path a URI names (a file: URI or a path), owned by the
    // caller (free); null for anything else or when out of memory.
    static char* PathOfUri(const char* uri);

    int Count() const { return count_; }
    const char* Path(int index) const { return entries_[index].path; }
    const CFileIdentity& Identity(int index) const { return entries_[index].identity; }
    // Something was read that is not a local file, or the log ran out of
    // memory: the list is not the whole story.
    bool IsIncomplete() const { return incomplete_; }
    // A file of the list changed too shortly before it was read for its
    // identity to be trusted.
    bool HasRecentChange() const { return recent_; }
    // The newest modification of the files read; for an absent file, of the
    // directory it was looked for in, which changes when it appears.
    time_t NewestModification() const { return newest_; }
    // True while every file still has the identity it was read with.
    bool IsCurrent() const;
    // Adds every file of other to this log, as other saw them.
    void AddAll(const CFileReadLog& other);

    CFileReadLog(const CFileReadLog&) = delete;
    CFileReadLog& operator=(const CFileReadLog&) = delete;

private:
    struct Entry {
        char* path;
        CFileIdentity identity;
    };

    void Add(const char* path, const CFileIdentity& identity, time_t modified, time_t now);
    bool Grow();

    Entry* entries_;
    int count_;
    int capacity_;
    bool incomplete_;
    bool recent_;
    time_t newest_;
    bool active_;
    CFileReadLog* outer_;
};

#endif
