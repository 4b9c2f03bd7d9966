// A connection to one stored XML file: the document in memory, a selection
// in it, the node operations on the selection's first node, and the commit
// that writes the document back.
#ifndef PELM_CXMLDB_H
#define PELM_CXMLDB_H

#include <libxml/tree.h>

#include "base/CList.h"
#include "base/CListItem.h"

class CXmlDB : public CListItem {
public:
    CXmlDB() : changing_(false) {}
    ~CXmlDB() override;

    virtual bool Open(const xmlChar* href) = 0;
    // The document in memory, for reading; null after an error was raised.
    virtual xmlDocPtr Document() = 0;
    virtual void RegisterVariable(const xmlChar* name, const xmlChar* value) = 0;
    // First phase of a commit: the whole document reaches the disk beside
    // the stored file. Raises error 14 when it does not.
    virtual bool Save() = 0;
    // Second phase: the saved document replaces the stored file (saving it
    // first when that was not done). Raises error 14 when it does not.
    virtual bool Commit() = 0;
    virtual void Rollback() = 0;
    // The stored file's path, symbolic links resolved; null when not open.
    virtual const char* TargetPath() const = 0;
    // Where Save wrote the new content.
    virtual const char* TemporaryPath() const = 0;
    // The saved document was put in place by a commit of several files:
    // the connection only lets go of the file.
    virtual void Replaced() = 0;
    virtual bool Matches(const xmlChar* href) const = 0;
    // The namespace prefixes (CParameter: prefix, URI) that the following
    // selections may use; false when out of memory.
    virtual bool SetNamespaces(const CList& namespaces) = 0;
    virtual bool Select(const xmlChar* expression) = 0;
    // Evaluates expression in the document as it is now and converts the
    // result as boolean() does; false after error 15.
    virtual bool Test(const xmlChar* expression, bool* truth) = 0;
    virtual bool InsertAfter(xmlDocPtr content) = 0;
    virtual bool InsertBefore(xmlDocPtr content) = 0;
    // position: the append's child attribute, or null. attributes: an
    // element whose attributes the target takes, replacing those of the
    // same names; may be null. content may be null when it has some.
    virtual bool Append(xmlDocPtr content, const xmlChar* position, xmlNodePtr attributes) = 0;
    virtual bool Rename(const xmlChar* name) = 0;
    virtual bool Update(xmlDocPtr content) = 0;
    virtual bool Remove() = 0;

    // Whether an action works on this connection: one opened only to read
    // values from is never written back.
    bool IsChanging() const { return changing_; }
    void SetChanging() { changing_ = true; }

private:
    bool changing_;
};

#endif
