// An XUpdate modifications command: a body task whose actions change stored
// XML files when the view is prepared, all of them or none.
#ifndef PELM_CXUPDATE_H
#define PELM_CXUPDATE_H

#include <libxml/tree.h>

#include "base/CList.h"
#include "page/CTaskBase.h"

class CDocument;
class CXUActionBase;
class CCommandConnections;
class CFileStore;

class CXUpdate : public CTaskBase {
public:
    CXUpdate();
    ~CXUpdate() override;

    // Reads the variables, connect directives and actions; every action
    // builds its content now. A stored file read here stays held, under its
    // lock, until the command has run.
    bool Setup(CDocument* document, xmlNodePtr element) override;
    // Runs the actions in order, then commits every file they changed, or
    // rolls all of them back.
    bool Execute() override;
    void Output(COutputStream* stream) override;

    CXUpdate(const CXUpdate&) = delete;
    CXUpdate& operator=(const CXUpdate&) = delete;

private:
    bool SetupChildren(CDocument* document, xmlNodePtr parent, xmlNsPtr xupdateNs, xmlNsPtr pageNs, xmlChar** href,
                       CList* actions);
    bool SetupWithScope(CXUActionBase* action, CDocument* document, xmlNodePtr element);
    bool SetupAction(CDocument* document, xmlNodePtr element, const xmlChar* href, CList* actions);
    bool SetupIf(CDocument* document, xmlNodePtr element, xmlNsPtr xupdateNs, xmlNsPtr pageNs, const xmlChar* href,
                 CList* actions);
    bool SetupVariable(CDocument* document, xmlNodePtr element, xmlNsPtr pageNs, const xmlChar* href);
    bool EvaluateVariable(CDocument* document, xmlNodePtr element, xmlNsPtr pageNs, const xmlChar* href,
                          xmlChar** value);
    bool AddVariable(const xmlChar* name, const xmlChar* value);

    CList actions_;
    CList variables_;
    // Where the command's documents are held: the request's stored files.
    CFileStore* store_;
    // The command's connections, each from the first read while the
    // command is set up, or the first action on its file, to the end of the
    // command's run.
    CCommandConnections* connections_;
    // Where the command stands in its page, for the error log.
    xmlChar* place_;
};

// Whether an element of the XUpdate namespace is one of the language's: the
// command, a variable, an if, an action or a content instruction.
bool IsXUpdateInstruction(xmlNodePtr element);

// Sets *command to a set-up command for a node named "modifications", owned
// by the caller, or to null for any other node; false after an error (the
// command could not be set up, or refused the request's method).
bool CreateModifications(CDocument* document, xmlNodePtr node, CTaskBase** command);

#endif
