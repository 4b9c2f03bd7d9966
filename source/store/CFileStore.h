// The file store: stored XML files on disk, each held under its lock
// (CStoredFile) in the request's chain of held files, and put in place by
// a rename of its new content, or through the commit journal when several
// files change together.
#ifndef PELM_CFILESTORE_H
#define PELM_CFILESTORE_H

#include "base/CListItem.h"
#include "store/CStore.h"

class CFileStore : public CStore {
public:
    // held: the chain of the files the request holds, most recent first
    // (borrowed; null-headed when none), so that every command of a request
    // shares them; null keeps a chain of this store's own. The chain is
    // this class's alone: it links a file on its first hold and unlinks it
    // on its last.
    explicit CFileStore(CListItem** held = nullptr);

    // The file at href, opened under its lock and parsed on its first hold,
    // shared after that. Null after an error was raised: 11 with the path
    // when it cannot be opened or locked (followed by the lock note when
    // another writer held it), the library's messages when it does not
    // parse.
    CStoredDocument* Hold(const xmlChar* href) override;
    // The last hold discards what was not put in place and releases the
    // lock.
    void LetGo(CStoredDocument* document) override;
    // Every file is saved beside itself before any is renamed, so that a
    // file that cannot be written leaves all of them as they were (error
    // 14, or 35 for one grown past PELM_MAX_STORED_SIZE). The locks stay.
    // Nothing is renamed either when the other files the request read are
    // no longer one commit (CReadLog::ReadyToCommit): the request is then
    // served again, or, once it has committed, fails (kErrChangedAfterCommit).
    bool PutInPlace(CStoredDocument* const* documents, int count) override;

    CFileStore(const CFileStore&) = delete;
    CFileStore& operator=(const CFileStore&) = delete;

private:
    CListItem** held_;
    CListItem* ownHeld_;
};

#endif
