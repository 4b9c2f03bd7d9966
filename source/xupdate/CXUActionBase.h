// The base of the six XUpdate actions, and the construction of an action's
// content: the nodes its element's children describe, built into a new
// document while the page's view is built.
#ifndef PELM_CXUACTIONBASE_H
#define PELM_CXUACTIONBASE_H

#include <libxml/tree.h>

#include "base/CList.h"
#include "base/CListItem.h"
#include "xupdate/CDocumentEditor.h"

class CDocument;
class CCommandConnections;

class CXUActionBase : public CListItem {
public:
    CXUActionBase();
    ~CXUActionBase() override;

    virtual bool Setup(CDocument* document, xmlNodePtr element) = 0;
    virtual bool Execute(CCommandConnections* connections) = 0;

    // Makes the action's variables a view of its command's.
    void BorrowVariables(const CList& variables) { variables_.Borrow(variables); }
    // Keeps the namespace declarations in scope at the action's element for
    // its selection, and where the element stands. False when out of memory.
    bool ReadScope(xmlNodePtr element);
    // Tells the error log where the action stands in its page.
    void RaisePlace() const;
    // Tells the error log where element stands: its name, its select, the
    // line and the page.
    static void RaisePlaceOf(xmlNodePtr element);
    static xmlChar* DescribePlace(xmlNodePtr element);
    // The command's connections, through which value-of reads stored files
    // while the action is set up; borrowed.
    void BorrowConnections(CCommandConnections* connections) { connections_ = connections; }

    // The element's select attribute, owned by the caller; null after
    // kErrBadAttribute ("<name>::select").
    static xmlChar* SelectAttribute(xmlNodePtr element);
    // Whether the XUpdate element is one that builds content (element,
    // attribute, text, ...), by its local name.
    static bool IsContentInstruction(xmlNodePtr node);
    // The content of element as a new document whose first child is the
    // content's top node; null after an error, or when nothing was built.
    // href is the current stored file, replaced by every connect; value-of
    // reads its files through connections. attributes, when given, takes the
    // attributes that instructions at the top of the content make (none
    // remain after an error); without it they fail.
    static xmlDocPtr BuildContentDocument(CDocument* document, xmlNodePtr element, CCommandConnections* connections,
                                          const CList& variables, xmlChar** href, xmlNodePtr attributes = nullptr);
    // The sibling list built from the run starting at first. parent takes
    // the attributes that attribute instructions make; it may be null.
    static xmlNodePtr BuildNodes(CDocument* document, xmlNodePtr first, xmlNsPtr pageNs, xmlNsPtr xupdateNs,
                                 xmlNodePtr parent, CCommandConnections* connections, const CList& variables,
                                 xmlChar** href, bool* error);
    // Links node at the end of list (merging adjacent text); the list.
    static xmlNodePtr AppendSibling(xmlNodePtr list, xmlNodePtr node);
    static xmlNodePtr NewElement(xmlNodePtr list, xmlNsPtr ns, const xmlChar* name, xmlNodePtr* element,
                                 bool* error);
    static xmlNodePtr AppendText(xmlNodePtr list, const xmlChar* text, bool* error);
    // Replaces *href by the resolved href attribute of a connect element;
    // false after an error (kErrBadAttribute, "connect::href").
    static bool ResolveConnect(CDocument* document, xmlNodePtr element, xmlChar** href);
    // An inline value of the page namespace, checked to be text that a
    // stored file can hold (kErrBadRequestData naming its source otherwise).
    static bool EvaluateInlineText(CDocument* document, xmlNodePtr element, xmlChar** value);

protected:
    // The shared setup of the actions that insert or write content: select,
    // content and href; false after an error, or when no content was built.
    bool SetupContent(CDocument* document, xmlNodePtr element, xmlChar** select, xmlDocPtr* content,
                      xmlChar** href, xmlNodePtr attributes = nullptr);
    // The editor of the document at href with select evaluated in it, or
    // null.
    CDocumentEditor* SelectTarget(CCommandConnections* connections, const xmlChar* href, const xmlChar* select);

    CList variables_;
    // Prefix and URI of each namespace in scope at the element.
    CList namespaces_;
    CCommandConnections* connections_;
    xmlChar* place_;
};

#endif
