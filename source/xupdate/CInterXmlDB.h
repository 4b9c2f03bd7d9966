// The store's connection: a stored file parsed under its lock, changed in
// memory, and written back through its locked stream.
#ifndef PELM_CINTERXMLDB_H
#define PELM_CINTERXMLDB_H

#include "store/CStoredFile.h"
#include "xupdate/CXPathQuery.h"
#include "xupdate/CXmlDB.h"

class CInterXmlDB : public CXmlDB {
public:
    // The files held are chained in held (borrowed), the request's chain;
    // null keeps a chain of this connection's own.
    explicit CInterXmlDB(CListItem** held = nullptr);
    ~CInterXmlDB() override;

    // Holds the stored file for the request (see CStoredFile).
    bool Open(const xmlChar* href) override;
    xmlDocPtr Document() override;
    // Variables and selections need the query, made on first use: by then
    // the command runs and its variables are all known.
    void RegisterVariable(const xmlChar* name, const xmlChar* value) override;
    bool Save() override;
    bool Commit() override;
    void Rollback() override;
    const char* TargetPath() const override;
    const char* TemporaryPath() const override;
    void Replaced() override;
    bool Matches(const xmlChar* href) const override;
    bool SetNamespaces(const CList& namespaces) override;
    bool Select(const xmlChar* expression) override;
    bool Test(const xmlChar* expression, bool* truth) override;
    bool InsertAfter(xmlDocPtr content) override;
    bool InsertBefore(xmlDocPtr content) override;
    bool Append(xmlDocPtr content, const xmlChar* position, xmlNodePtr attributes) override;
    bool Rename(const xmlChar* name) override;
    bool Update(xmlDocPtr content) override;
    bool Remove() override;

private:
    CXPathQuery* Query();
    xmlNodePtr Target();
    void RaiseNoTarget() const;
    bool InsertBeside(xmlDocPtr content, bool after);
    bool Adopt(xmlNodePtr node);

    CListItem** held_;
    CListItem* ownHeld_;
    CStoredFile* file_;
    CXPathQuery* query_;
    // The expression of the last selection.
    xmlChar* selection_;
};

#endif
