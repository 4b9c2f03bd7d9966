// A stored XML file held by the running request: locked from its first
// read, parsed once, and shared by every command of the request that reads
// or changes it, until the last of them lets it go. So no other request can
// commit to it between a command's reading a value and its writing the
// result back.
//
// The file store (CFileStore) makes the files, counts their holds and
// chains them in the request's context; a request that ends has released
// all of its own.
#ifndef PELM_CSTOREDFILE_H
#define PELM_CSTOREDFILE_H

#include <libxml/tree.h>

#include "base/CListItem.h"
#include "store/CLockedFileStream.h"
#include "store/CStoredDocument.h"

class CStoredFile : public CStoredDocument, public CListItem {
public:
    // Takes ownership of path; the file is not touched before Open. One
    // hold is counted.
    explicit CStoredFile(xmlChar* path);
    ~CStoredFile() override;

    // Takes the file's lock and parses the file. False after an error was
    // raised: 11 with the path when it cannot be opened or locked (followed
    // by the lock note when another writer held it), the library's messages
    // when it does not parse.
    bool Open();
    // Whether path names this file: the same path, or another one that
    // leads to it (through links, "./", "..").
    bool Matches(const xmlChar* path) const;
    void AddHold() { holders_++; }
    // Ends one hold; true when it was the last.
    bool DropHold() { return --holders_ == 0; }

    xmlDocPtr Document() override;
    void Revert() override;
    // Writes the document beside the stored file, durably, and checks that
    // it reads back. False after kErrSaveFailed, or kErrStoredFileTooLarge
    // when it would grow the file past PELM_MAX_STORED_SIZE; the stored file is untouched.
    bool Save();
    // The stream that holds the file's lock and what Save wrote (borrowed):
    // the store renames the new content into place through it.
    CLockedFileStream* Stream() { return stream_; }

    CStoredFile(const CStoredFile&) = delete;
    CStoredFile& operator=(const CStoredFile&) = delete;

private:
    bool ReadAgain();
    bool WithinLimit() const;
    void RaiseSaveError(const char* cause);
    void RaiseCause();
    void RaiseLockOwner();

    xmlChar* path_;
    CLockedFileStream* stream_;
    xmlDocPtr document_;
    int holders_;
};

#endif
