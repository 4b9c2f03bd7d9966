// The connections of one execution of a modifications command: one per
// href, all committed together or all rolled back.
#ifndef PELM_CXMLDBMANAGER_H
#define PELM_CXMLDBMANAGER_H

#include <libxml/xmlstring.h>

#include "../CList.h"
#include "CXmlDB.h"

class CXmlDBManager {
public:
    CXmlDBManager() = default;
    virtual ~CXmlDBManager();

    // A new, opened connection owned by the caller, or null.
    virtual CXmlDB* CreateConnection(const xmlChar* href);

    // The command's variables, registered with every connection it opens.
    void BorrowVariables(const CList& variables) { variables_.Borrow(variables); }
    // The connection for href, opened on first use; the manager keeps it.
    CXmlDB* GetConnection(const xmlChar* href);
    // Saves every connection; only when all were saved are they renamed
    // into place. False (error 14 raised) when a file was not replaced.
    bool CommitAll();
    void RollbackAll();

    CXmlDBManager(const CXmlDBManager&) = delete;
    CXmlDBManager& operator=(const CXmlDBManager&) = delete;

private:
    bool CommitTogether();

    CList connections_;
    CList variables_;
};

#endif
