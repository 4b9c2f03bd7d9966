// The connections of one modifications command: one per stored document,
// made when the command first reads a value from it while it is set up, or
// when an action or a test first works on it. The documents that actions
// changed are put in place together through the store, or all reverted.
#ifndef PELM_CCOMMANDCONNECTIONS_H
#define PELM_CCOMMANDCONNECTIONS_H

#include <libxml/tree.h>

#include "base/CList.h"
#include "store/CStore.h"
#include "xupdate/CDocumentEditor.h"

class CCommandConnections {
public:
    // store: where the documents are held; borrowed, it must outlive the
    // connections.
    explicit CCommandConnections(CStore* store);
    // Reverts what was not committed.
    ~CCommandConnections();

    // The command's variables, which every editor made from now on
    // registers: editors are made when the command runs, once its
    // variables are all known.
    void BorrowVariables(const CList& variables) { variables_.Borrow(variables); }
    // The editor of the document at href, for an action: the document will
    // be put in place. Connected on first use; the connections keep it.
    // Null after an error was raised.
    CDocumentEditor* EditorForChange(const xmlChar* href);
    // The same, for a test that only reads.
    CDocumentEditor* EditorForReading(const xmlChar* href);
    // The document at href, for the values read while the command is set
    // up (borrowed); null after an error was raised.
    xmlDocPtr DocumentOf(const xmlChar* href);
    // Puts every document that an action used in place, all of them or
    // none; false (kErrSaveFailed or kErrStoredFileTooLarge raised) when
    // they were not, and then they are reverted. Every connection is let go.
    bool CommitAll();
    // Reverts every document that an action used and lets every connection
    // go.
    void RollbackAll();

    CCommandConnections(const CCommandConnections&) = delete;
    CCommandConnections& operator=(const CCommandConnections&) = delete;

private:
    struct SConnection;

    SConnection* Connect(const xmlChar* href);
    CDocumentEditor* EditorOf(SConnection* connection);
    void RegisterVariables(CDocumentEditor* editor) const;
    int CountChanging() const;

    CStore* store_;
    CList connections_;
    CList variables_;
};

#endif
