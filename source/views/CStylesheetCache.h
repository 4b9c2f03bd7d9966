// Compiled stylesheets kept across the requests of one process, each reused
// while none of its files changed. A FastCGI process hands its cache to each
// request's context; a CGI run has none, and every stylesheet is compiled
// afresh.
#ifndef PELM_CSTYLESHEETCACHE_H
#define PELM_CSTYLESHEETCACHE_H

#include <libxslt/xsltInternals.h>
#include <time.h>

#include "views/CCompiledStylesheet.h"

class CStylesheetCache {
public:
    CStylesheetCache();
    ~CStylesheetCache();

    // The stylesheet compiled from path, with a reference for the caller,
    // when none of its files changed since; null otherwise.
    CCompiledStylesheet* Find(const xmlChar* path);
    // Keeps the stylesheet compiled from path after compileStart, in place of
    // an entry of the same path or of the least recently used one when the
    // cache is full. Returns it with a reference for the caller, or null,
    // leaving the stylesheet to the caller, when it cannot be kept.
    // files and unsteady as for CCompiledStylesheet::Create.
    CCompiledStylesheet* Store(const xmlChar* path, xsltStylesheetPtr stylesheet, time_t compileStart,
                               const CFileReadLog* files = nullptr, bool unsteady = false);

    CStylesheetCache(const CStylesheetCache&) = delete;
    CStylesheetCache& operator=(const CStylesheetCache&) = delete;

    enum { kCapacity = 32 };

private:
    int Slot(const xmlChar* path) const;
    int SlotToFill(const xmlChar* path) const;
    void Drop(int slot);

    CCompiledStylesheet* entries_[kCapacity];
    unsigned long tick_;
};

#endif
