#include "xupdate/CCommandConnections.h"

#include <new>

#include "base/CParameter.h"
#include "errors/CErrorReporter.h"

// One document as the command uses it: held from the store for as long as
// the connection lasts.
struct CCommandConnections::SConnection : public CListItem {
    SConnection(CStore* from, CStoredDocument* held)
        : store(from), document(held), editor(nullptr), changing(false)
    {
    }
    // The editor goes first: it must not outlive the document it reads.
    ~SConnection() override
    {
        delete editor;
        store->LetGo(document);
    }

    // Forgets the changes of the command; the editor went with them.
    void Revert()
    {
        delete editor;
        editor = nullptr;
        document->Revert();
    }

    CStore* store;
    CStoredDocument* document;
    // Made on the first selection or test, when the command runs.
    CDocumentEditor* editor;
    // Whether an action works on the document: one connected only to read
    // values from is never put in place.
    bool changing;
};

CCommandConnections::CCommandConnections(CStore* store) : store_(store), connections_(), variables_() {}

CCommandConnections::~CCommandConnections()
{
    RollbackAll();
}

// The store tells which documents are the same: a second hold of one that
// is connected already is given back.
CCommandConnections::SConnection* CCommandConnections::Connect(const xmlChar* href)
{
    CStoredDocument* document = store_->Hold(href);
    if (document == nullptr)
        return nullptr;
    for (CListItem* item = connections_.First(); item != nullptr; item = item->Next()) {
        SConnection* connection = static_cast<SConnection*>(item);
        if (connection->document == document) {
            store_->LetGo(document);
            return connection;
        }
    }
    SConnection* connection = new (std::nothrow) SConnection(store_, document);
    if (connection == nullptr) {
        store_->LetGo(document);
        RAISE_OUT_OF_MEMORY();
        return nullptr;
    }
    connections_.Append(connection);
    return connection;
}

void CCommandConnections::RegisterVariables(CDocumentEditor* editor) const
{
    for (CListItem* item = variables_.First(); item != nullptr; item = item->Next()) {
        CParameter* variable = static_cast<CParameter*>(item);
        editor->RegisterVariable(variable->Name(), variable->Value());
    }
}

// Selections need the editor, made on first use: by then the command runs
// and its variables are all known.
CDocumentEditor* CCommandConnections::EditorOf(SConnection* connection)
{
    if (connection->editor != nullptr)
        return connection->editor;
    xmlDocPtr document = connection->document->Document();
    if (document == nullptr)
        return nullptr;
    connection->editor = new (std::nothrow) CDocumentEditor(document);
    if (connection->editor == nullptr) {
        RAISE_OUT_OF_MEMORY();
        return nullptr;
    }
    RegisterVariables(connection->editor);
    return connection->editor;
}

CDocumentEditor* CCommandConnections::EditorForReading(const xmlChar* href)
{
    SConnection* connection = Connect(href);
    return connection != nullptr ? EditorOf(connection) : nullptr;
}

CDocumentEditor* CCommandConnections::EditorForChange(const xmlChar* href)
{
    SConnection* connection = Connect(href);
    if (connection == nullptr)
        return nullptr;
    connection->changing = true;
    return EditorOf(connection);
}

xmlDocPtr CCommandConnections::DocumentOf(const xmlChar* href)
{
    SConnection* connection = Connect(href);
    return connection != nullptr ? connection->document->Document() : nullptr;
}

int CCommandConnections::CountChanging() const
{
    int changing = 0;
    for (CListItem* item = connections_.First(); item != nullptr; item = item->Next()) {
        if (static_cast<SConnection*>(item)->changing)
            changing++;
    }
    return changing;
}

bool CCommandConnections::CommitAll()
{
    int count = CountChanging();
    if (count == 0) {
        connections_.Clear();
        return true;
    }
    CStoredDocument** documents = new (std::nothrow) CStoredDocument*[static_cast<size_t>(count)];
    if (documents == nullptr) {
        RAISE_OUT_OF_MEMORY();
        RollbackAll();
        return false;
    }
    int i = 0;
    for (CListItem* item = connections_.First(); item != nullptr; item = item->Next()) {
        SConnection* connection = static_cast<SConnection*>(item);
        if (connection->changing)
            documents[i++] = connection->document;
    }
    bool put = store_->PutInPlace(documents, count);
    delete[] documents;
    if (!put) {
        RollbackAll();
        return false;
    }
    connections_.Clear();
    return true;
}

// A connection that was only read from left its document as it was.
void CCommandConnections::RollbackAll()
{
    for (CListItem* item = connections_.First(); item != nullptr; item = item->Next()) {
        SConnection* connection = static_cast<SConnection*>(item);
        if (connection->changing)
            connection->Revert();
    }
    connections_.Clear();
}
