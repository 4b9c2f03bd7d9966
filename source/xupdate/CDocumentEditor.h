// The node operations of XUpdate on one parsed document: a selection made
// with the command's variables and namespaces, and the changes that apply
// to its first node. The editor knows nothing of where the document is
// stored; it only ever leaves it well-formed.
#ifndef PELM_CDOCUMENTEDITOR_H
#define PELM_CDOCUMENTEDITOR_H

#include <libxml/tree.h>

#include "base/CList.h"
#include "xupdate/CXPathQuery.h"

class CDocumentEditor {
public:
    // The document is borrowed and must outlive the editor.
    explicit CDocumentEditor(xmlDocPtr document);
    ~CDocumentEditor();

    // A string variable that the following selections may use; a later one
    // of the same name wins.
    void RegisterVariable(const xmlChar* name, const xmlChar* value);
    // The namespace prefixes (CParameter: prefix, URI) that the following
    // selections may use; false (raised) when out of memory.
    bool SetNamespaces(const CList& namespaces);
    // Selects the nodes the next operation works on; false after kErrXPath.
    bool Select(const xmlChar* expression);
    // Evaluates expression in the document as it is now and converts the
    // result as boolean() does; false after kErrXPath.
    bool Test(const xmlChar* expression, bool* truth);

    // The operations on the first selected node. Where the selection holds
    // no node that the change fits, kErrNoTarget and nothing changed;
    // without content, kErrNoData.
    bool InsertAfter(xmlDocPtr content);
    bool InsertBefore(xmlDocPtr content);
    // position: the append's child attribute, or null. attributes: an
    // element whose attributes the target takes, replacing those of the
    // same names; may be null. content may be null when it has some.
    bool Append(xmlDocPtr content, const xmlChar* position, xmlNodePtr attributes);
    bool Rename(const xmlChar* name);
    bool Update(xmlDocPtr content);
    bool Remove();

    CDocumentEditor(const CDocumentEditor&) = delete;
    CDocumentEditor& operator=(const CDocumentEditor&) = delete;

private:
    xmlNodePtr Target();
    // The content's top node and the target it goes to; false after error
    // 22 or 23.
    bool ContentAndTarget(xmlDocPtr content, xmlNodePtr* node, xmlNodePtr* target);
    void RaiseNoTarget() const;
    bool InsertBeside(xmlDocPtr content, bool after);
    bool Adopt(xmlNodePtr node);

    CXPathQuery query_;
    // The expression of the last selection.
    xmlChar* selection_;
};

#endif
