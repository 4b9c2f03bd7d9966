#include "store/CFileStore.h"

#include <libxml/globals.h>
#include <new>

#include "base/XmlText.h"
#include "answer/CAnswerRecord.h"
#include "errors/CErrorReporter.h"
#include "io/CReadLog.h"
#include "store/CCommitJournal.h"
#include "store/CStoredFile.h"

// Every document this store hands out is one of its files.
static CStoredFile* FileOf(CStoredDocument* document)
{
    return static_cast<CStoredFile*>(document);
}

// Items are unlinked before they are destroyed, so that none takes its
// successors with it.
static void Unlink(CListItem** held, CListItem* file)
{
    if (*held == file) {
        *held = file->Next();
        file->SetNext(nullptr);
        return;
    }
    for (CListItem* item = *held; item != nullptr; item = item->Next()) {
        if (item->Next() == file) {
            item->SetNext(file->Next());
            file->SetNext(nullptr);
            return;
        }
    }
}

// One rename is atomic by itself; several need the journal.
static bool CommitTogether(CStoredDocument* const* documents, int count)
{
    CCommitJournal journal;
    for (int i = 0; i < count; i++) {
        CLockedFileStream* stream = FileOf(documents[i])->Stream();
        if (!journal.Add(stream->TargetPath(), AsText(stream->TemporaryPath()))) {
            RAISE_OUT_OF_MEMORY();
            return false;
        }
    }
    if (!journal.Commit())
        return false;
    for (int i = 0; i < count; i++)
        FileOf(documents[i])->Stream()->Replaced();
    return true;
}

CFileStore::CFileStore(CListItem** held) : held_(held != nullptr ? held : &ownHeld_), ownHeld_(nullptr) {}

CStoredDocument* CFileStore::Hold(const xmlChar* href)
{
    for (CListItem* item = *held_; item != nullptr; item = item->Next()) {
        CStoredFile* file = static_cast<CStoredFile*>(item);
        if (file->Matches(href)) {
            file->AddHold();
            return file;
        }
    }
    xmlChar* copy = xmlStrdup(href);
    CStoredFile* file = copy != nullptr ? new (std::nothrow) CStoredFile(copy) : nullptr;
    if (file == nullptr) {
        xmlFree(copy);
        RAISE_OUT_OF_MEMORY();
        return nullptr;
    }
    if (!file->Open()) {
        delete file;
        return nullptr;
    }
    file->SetNext(*held_);
    *held_ = file;
    return file;
}

void CFileStore::LetGo(CStoredDocument* document)
{
    CStoredFile* file = FileOf(document);
    if (!file->DropHold())
        return;
    Unlink(held_, file);
    delete file;
}

bool CFileStore::PutInPlace(CStoredDocument* const* documents, int count)
{
    for (int i = 0; i < count; i++) {
        CStoredFile* file = FileOf(documents[i]);
        // Whatever this process kept of the file is dropped, put in place
        // or not.
        CAnswerRecord::NoteCommitted(file->Stream()->TargetPath());
        CReadLog::NoteOwn(file->Stream()->TargetPath());
        CReadLog::NoteOwn(AsText(file->Stream()->TemporaryPath()));
        if (!file->Save())
            return false;
    }
    // The other files the request read must still be one commit, or what
    // it commits may rest on a mix: the check comes before any rename.
    const char* changed = nullptr;
    if (!CReadLog::ReadyToCommit(&changed)) {
        if (CReadLog::Committed())
            RaiseErrorDetail(kErrChangedAfterCommit, "%s", changed);
        return false;
    }
    CReadLog::NoteCommitted();
    if (count == 1)
        return FileOf(documents[0])->Stream()->Replace();
    return CommitTogether(documents, count);
}
