/*
 * Keeps one list of connections, looked up by href, and hands the command's variables to each,
 * whichever of the two came first. Asking through GetConnection marks a connection as changing,
 * and that mark alone decides what CommitAll saves and what RollbackAll undoes. A commit saves
 * every changed file, checks the request's other reads, and only then renames: directly for one
 * file, through the journal for several. Success or failure, it ends by emptying the list, so
 * pointers handed out earlier must not be used afterwards.
 */
#include "xupdate/CXmlDBManager.h"

#include <new>

#include "answer/CAnswerRecord.h"
#include "errors/CErrorReporter.h"
#include "base/CParameter.h"
#include "io/CReadLog.h"
#include "store/CCommitJournal.h"
#include "xupdate/CInterXmlDB.h"

// held_ may point into this same object; only the address of ownHeld_ is taken here, so it does
// not matter that ownHeld_ is set to null later.
CXmlDBManager::CXmlDBManager(CListItem** held)
    : held_(held != nullptr ? held : &ownHeld_), ownHeld_(nullptr), connections_(), variables_()
{
}

CXmlDBManager::~CXmlDBManager()
{
    // Changes not committed by now are undone; after CommitAll the list is empty and nothing
    // happens.
    RollbackAll();
}

CXmlDB* CXmlDBManager::CreateConnection(const xmlChar* href)
{
    CInterXmlDB* connection = new (std::nothrow) CInterXmlDB(held_);
    if (connection == nullptr)
        return nullptr;
    if (!connection->Open(href)) {
        // A connection that failed to open never enters the list, so the next call for the same
        // href tries again.
        delete connection;
        return nullptr;
    }
    return connection;
}

void CXmlDBManager::RegisterVariables(CXmlDB* connection)
{
    for (CListItem* item = variables_.First(); item != nullptr; item = item->Next()) {
        CParameter* variable = static_cast<CParameter*>(item);
        connection->RegisterVariable(variable->Name(), variable->Value());
    }
}

void CXmlDBManager::BorrowVariables(const CList& variables)
{
    variables_.Borrow(variables);
    // Runs after the new list is in place, because RegisterVariables reads variables_.
    for (CListItem* item = connections_.First(); item != nullptr; item = item->Next())
        RegisterVariables(static_cast<CXmlDB*>(item));
}

CXmlDB* CXmlDBManager::GetReadConnection(const xmlChar* href)
{
    for (CListItem* item = connections_.First(); item != nullptr; item = item->Next()) {
        CXmlDB* connection = static_cast<CXmlDB*>(item);
        // A file first opened for reading is found here when an action asks for it, so both work
        // on the same document in memory.
        if (connection->Matches(href))
            return connection;
    }
    CXmlDB* connection = CreateConnection(href);
    if (connection == nullptr)
        return nullptr;
    connections_.Append(connection);
    // Only a new connection needs this; those found above got the variables when they were opened
    // or in BorrowVariables.
    RegisterVariables(connection);
    return connection;
}

CXmlDB* CXmlDBManager::GetConnection(const xmlChar* href)
{
    CXmlDB* connection = GetReadConnection(href);
    // The mark is never taken off, so later reads through the same connection leave it due for
    // commit.
    if (connection != nullptr)
        connection->SetChanging();
    return connection;
}

bool CXmlDBManager::CommitAll()
{
    for (CListItem* item = connections_.First(); item != nullptr; item = item->Next()) {
        CXmlDB* connection = static_cast<CXmlDB*>(item);
        // Whatever this process kept of the file is dropped, committed or not.
        if (connection->IsChanging()) {
            CAnswerRecord::NoteCommitted(connection->TargetPath());
            CReadLog::NoteOwn(connection->TargetPath());
            CReadLog::NoteOwn(connection->TemporaryPath());
        }
        // If the second of three files fails here, the first is saved but not yet renamed, so all
        // stored files are still the old ones.
        if (connection->IsChanging() && !connection->Save()) {
            RollbackAll();
            return false;
        }
    }
    CXmlDB* only = nullptr;
    int changing = 0;
    // The other files the request read must still be one commit, or what
    // it commits may rest on a mix: the check comes before any rename.
    const char* changed = nullptr;
    if (AnyChanging() && !CReadLog::ReadyToCommit(&changed)) {
        if (CReadLog::Committed())
            RaiseErrorDetail(kErrChangedAfterCommit, "%s", changed);
        RollbackAll();
        return false;
    }
    // Set after the check above, whose Committed() must tell only of earlier commits.
    if (AnyChanging())
        CReadLog::NoteCommitted();
    for (CListItem* item = connections_.First(); item != nullptr; item = item->Next()) {
        if (static_cast<CXmlDB*>(item)->IsChanging()) {
            only = static_cast<CXmlDB*>(item);
            changing++;
        }
    }
    // Two connections read from and one changed give a count of 1 and a plain Commit; with none
    // changed, only is null and the result is true.
    if (changing <= 1) {
        bool committed = only == nullptr || only->Commit();
        connections_.Clear();
        return committed;
    }
    return CommitTogether();
}

bool CXmlDBManager::AnyChanging() const
{
    for (CListItem* item = connections_.First(); item != nullptr; item = item->Next()) {
        if (static_cast<CXmlDB*>(item)->IsChanging())
            return true;
    }
    return false;
}

// One rename is atomic by itself; several need the journal.
bool CXmlDBManager::CommitTogether()
{
    CCommitJournal journal;
    for (CListItem* item = connections_.First(); item != nullptr; item = item->Next()) {
        CXmlDB* connection = static_cast<CXmlDB*>(item);
        // Adding only collects the pair of paths; no file is replaced before journal.Commit().
        if (connection->IsChanging() && !journal.Add(connection->TargetPath(), connection->TemporaryPath())) {
            RAISE_OUT_OF_MEMORY();
            RollbackAll();
            return false;
        }
    }
    if (!journal.Commit()) {
        RollbackAll();
        return false;
    }
    for (CListItem* item = connections_.First(); item != nullptr; item = item->Next()) {
        CXmlDB* connection = static_cast<CXmlDB*>(item);
        if (connection->IsChanging())
            connection->Replaced();
    }
    connections_.Clear();
    return true;
}

// A connection that was only read from left its document as it was.
void CXmlDBManager::RollbackAll()
{
    for (CListItem* item = connections_.First(); item != nullptr; item = item->Next()) {
        CXmlDB* connection = static_cast<CXmlDB*>(item);
        if (connection->IsChanging())
            connection->Rollback();
    }
    connections_.Clear();
}
