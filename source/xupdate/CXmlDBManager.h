// The connections of one modifications command: one per href, made when the
// command first reads a value from the file while it is set up or when an
// action first works on it; the files that actions changed are committed
// together or all rolled back.
#ifndef PELM_CXMLDBMANAGER_H
#define PELM_CXMLDBMANAGER_H

#include <libxml/xmlstring.h>

#include "base/CList.h"
#include "xupdate/CXmlDB.h"

class CXmlDBManager {
public:
    // Connections chain the files they hold in held (borrowed), the
    // request's chain, so that every command of a request shares them; null
    // keeps a chain of the manager's own.
    explicit CXmlDBManager(CListItem** held = nullptr);
    ~CXmlDBManager();

    // The command's variables, registered with every connection it has and
    // every one it opens later.
    void BorrowVariables(const CList& variables);
    // The connection for href, opened on first use, for an action: it will
    // be committed. The manager keeps it.
    CXmlDB* GetConnection(const xmlChar* href);
    // The same, for reading values only.
    CXmlDB* GetReadConnection(const xmlChar* href);
    // Saves every connection that an action used; only when all were saved
    // are they renamed into place. False (error 14 raised) when a file was
    // not replaced. Every connection is let go.
    bool CommitAll();
    void RollbackAll();

    CXmlDBManager(const CXmlDBManager&) = delete;
    CXmlDBManager& operator=(const CXmlDBManager&) = delete;

private:
    // A new, opened connection owned by the caller, or null.
    CXmlDB* CreateConnection(const xmlChar* href);
    bool CommitTogether();
    bool AnyChanging() const;
    void RegisterVariables(CXmlDB* connection);

    CListItem** held_;
    CListItem* ownHeld_;

    CList connections_;
    CList variables_;
};

#endif
