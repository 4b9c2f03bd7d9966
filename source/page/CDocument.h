// One loaded page document: its tree, its directory for href resolution and
// the context of the request it serves.
#ifndef PELM_CDOCUMENT_H
#define PELM_CDOCUMENT_H

#include <libxml/tree.h>

#include "base/CXmlString.h"
#include "io/CFileInputStream.h"
#include "request/CRequest.h"
#include "page/CRequestContext.h"
#include "xml/XmlHolders.h"

class CDocument {
public:
    // The context is borrowed (null: a page outside any request); direct is
    // true for the page PATH_TRANSLATED names.
    CDocument(CRequestContext* context, bool direct);
    ~CDocument();

    bool Load(const xmlChar* path);

    xmlNodePtr GetRoot() const { return root_; }
    CRequestContext* GetContext() const { return context_; }
    // Null without a context.
    CRequest* GetRequest() const { return context_ != nullptr ? context_->GetRequest() : nullptr; }
    bool IsDirect() const { return direct_; }

    // The file path for an href of this page, owned by the caller; null when
    // the page was never loaded (nothing raised), after kErrNoDocumentRoot
    // for an href that begins with a slash when the request has no document
    // root, or when out of memory.
    xmlChar* ResolveHref(const xmlChar* href) const;
    // A new, unopened stream owned by the caller; null when out of memory.
    CFileInputStream* CreateFileStream(const xmlChar* path) const;

    CDocument(const CDocument&) = delete;
    CDocument& operator=(const CDocument&) = delete;

private:
    CXmlString directory_;
    CXmlDoc tree_;
    xmlNodePtr root_;
    CRequestContext* context_;
    bool direct_;
};

#endif
