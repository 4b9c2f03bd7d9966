#include "CXmlDBManager.h"

#include <new>

#include "../CErrorReporter.h"
#include "../CParameter.h"
#include "CCommitJournal.h"
#include "CInterXmlDB.h"

CXmlDBManager::~CXmlDBManager()
{
    RollbackAll();
}

CXmlDB* CXmlDBManager::CreateConnection(const xmlChar* href)
{
    CInterXmlDB* connection = new (std::nothrow) CInterXmlDB();
    if (connection == nullptr)
        return nullptr;
    if (!connection->Open(href)) {
        delete connection;
        return nullptr;
    }
    return connection;
}

CXmlDB* CXmlDBManager::GetConnection(const xmlChar* href)
{
    for (CListItem* item = connections_.First(); item != nullptr; item = item->Next()) {
        CXmlDB* connection = static_cast<CXmlDB*>(item);
        if (connection->Matches(href))
            return connection;
    }
    CXmlDB* connection = CreateConnection(href);
    if (connection == nullptr)
        return nullptr;
    connections_.Append(connection);
    for (CListItem* item = variables_.First(); item != nullptr; item = item->Next()) {
        CParameter* variable = static_cast<CParameter*>(item);
        connection->RegisterVariable(variable->Name(), variable->Value());
    }
    return connection;
}

bool CXmlDBManager::CommitAll()
{
    for (CListItem* item = connections_.First(); item != nullptr; item = item->Next()) {
        if (!static_cast<CXmlDB*>(item)->Save()) {
            RollbackAll();
            return false;
        }
    }
    if (connections_.First() == nullptr)
        return true;
    if (connections_.First()->Next() == nullptr) {
        bool committed = static_cast<CXmlDB*>(connections_.First())->Commit();
        connections_.Clear();
        return committed;
    }
    return CommitTogether();
}

// One rename is atomic by itself; several need the journal.
bool CXmlDBManager::CommitTogether()
{
    CCommitJournal journal;
    for (CListItem* item = connections_.First(); item != nullptr; item = item->Next()) {
        if (!journal.Add(static_cast<CXmlDB*>(item)->TargetPath())) {
            RAISE_OUT_OF_MEMORY();
            RollbackAll();
            return false;
        }
    }
    if (!journal.Commit()) {
        RollbackAll();
        return false;
    }
    for (CListItem* item = connections_.First(); item != nullptr; item = item->Next())
        static_cast<CXmlDB*>(item)->Replaced();
    connections_.Clear();
    return true;
}

void CXmlDBManager::RollbackAll()
{
    for (CListItem* item = connections_.First(); item != nullptr; item = item->Next())
        static_cast<CXmlDB*>(item)->Rollback();
    connections_.Clear();
}
