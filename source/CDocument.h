// One loaded page document: its tree, its directory for href resolution and
// the request it serves; and the view dispatch that picks its view.
#ifndef PELM_CDOCUMENT_H
#define PELM_CDOCUMENT_H

#include <libxml/tree.h>

#include "CFileInputStream.h"
#include "COutputStream.h"
#include "CRequest.h"

class CView;

class CDocument {
public:
    // The request is borrowed; direct is true for the page PATH_TRANSLATED names.
    CDocument(CRequest* request, bool direct);
    ~CDocument();

    bool Load(const xmlChar* path);

    const xmlChar* GetDirectory() const { return directory_; }
    xmlDocPtr GetTree() const { return tree_; }
    xmlNodePtr GetRoot() const { return root_; }
    CRequest* GetRequest() const { return request_; }
    bool IsDirect() const { return direct_; }

    // The file path for an href of this page, owned by the caller; null when
    // the page was never loaded.
    xmlChar* ResolveHref(const xmlChar* href) const;
    // A new, unopened stream owned by the caller; null when out of memory.
    CFileInputStream* CreateFileStream(const xmlChar* path) const;

    CDocument(const CDocument&) = delete;
    CDocument& operator=(const CDocument&) = delete;

private:
    xmlChar* directory_;
    xmlDocPtr tree_;
    xmlNodePtr root_;
    CRequest* request_;
    bool direct_;
};

// The view that serves a loaded page, set up and owned by the caller; null
// after an error was raised (or when out of memory).
CView* CreateView(CDocument* document);

// Loads the page at path into document, builds its view, prepares it and,
// only when that succeeded, writes its output; false when a step failed.
bool ServeDocument(CDocument* document, const xmlChar* path, COutputStream* response);

#endif
