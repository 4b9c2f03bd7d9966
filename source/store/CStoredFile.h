// A stored XML file held by the running request: locked from its first
// read, parsed once, and shared by every command of the request that reads
// or changes it, until the last of them lets it go. So no other request can
// commit to it between a command's reading a value and its writing the
// result back.
//
// The files held are chained in the request's context; a request that ends
// has released all of its own.
#ifndef PELM_CSTOREDFILE_H
#define PELM_CSTOREDFILE_H

#include <libxml/tree.h>

#include "base/CListItem.h"
#include "store/CLockedFileStream.h"

class CStoredFile : public CListItem {
public:
    // The file at path, opened under its lock and parsed on its first hold,
    // shared after that; each hold is ended by one Release. Null after an
    // error was raised: 11 with the path when it cannot be opened or locked
    // (followed by the lock note when another writer held it), the
    // library's messages when it does not parse. held is the chain of the
    // files held, most recent first (borrowed; null-headed when none).
    static CStoredFile* Hold(CListItem** held, const xmlChar* path);
    // Ends one hold; the last one discards what was not committed and
    // releases the lock.
    void Release();

    // Whether path names this file: the same path, or another one that
    // leads to it (through links, "./", "..").
    bool Matches(const xmlChar* path) const;
    // The document as the request sees it: as last committed, with the
    // changes of the command that runs. Null after a failed read (raised).
    xmlDocPtr Document();
    // Writes the document beside the stored file, durably, and checks that
    // it reads back. False after error 14, or 35 when it would grow the
    // file past PELM_MAX_STORED_SIZE; the stored file is untouched.
    bool Save();
    // Renames what Save wrote over the stored file (saving first when that
    // was not done); the lock stays. False after error 14.
    bool Replace();
    // Forgets the changes made in memory since the last Replace: the next
    // Document reads the stored file again.
    void Revert();
    // The stored file's path, symbolic links resolved.
    const char* TargetPath() const { return stream_->TargetPath(); }
    const char* TemporaryPath() const { return reinterpret_cast<const char*>(stream_->TemporaryPath()); }
    // Replace's rename was done by a commit of several files.
    void Replaced()
    {
        saved_ = false;
        stream_->Replaced();
    }

private:
    CStoredFile(CListItem** held, xmlChar* path);
    ~CStoredFile() override;

    bool Open();
    bool ReadAgain();
    bool WithinLimit() const;
    void RaiseSaveError(const char* cause);
    void RaiseCause();
    void RaiseLockOwner();

    CListItem** held_;
    xmlChar* path_;
    CLockedFileStream* stream_;
    xmlDocPtr document_;
    int holders_;
    bool saved_;
};

#endif
