// The view dispatch: the page's root element decides which view serves it;
// and the serving of one loaded page through its view.
#ifndef PELM_CREATEVIEW_H
#define PELM_CREATEVIEW_H

#include <libxml/xmlstring.h>

#include "page/CDocument.h"
#include "io/COutputStream.h"
#include "views/CView.h"

// The view that serves a loaded page, set up and owned by the caller; null
// after an error was raised (or when out of memory).
CView* CreateView(CDocument* document);

// Loads the page at path into document, builds its view, prepares it and,
// only when that succeeded, writes its output; false when a step failed.
// With readsChanged, the output is written only when no file the request
// read was changed by a commit meanwhile; otherwise *readsChanged is set
// (to the first such file's path, borrowed until the read log begins
// anew), nothing is raised, and the result is false.
bool ServeDocument(CDocument* document, const xmlChar* path, COutputStream* response,
                   const char** readsChanged = nullptr);

#endif
