// A compiled stylesheet kept across requests, with the identity of every
// file it was compiled from (its own, its includes' and its imports'), and a
// reference count: a request that uses it keeps it alive even after the
// cache dropped it.
#ifndef PELM_CCOMPILEDSTYLESHEET_H
#define PELM_CCOMPILEDSTYLESHEET_H

#include <libxslt/xsltInternals.h>
#include <time.h>

#include "../CFileIdentity.h"

class CCompiledStylesheet {
public:
    // Takes the stylesheet, compiled from path after compileStart, with one
    // reference for the caller. Null, leaving the stylesheet to the caller,
    // when a file it was compiled from cannot be examined or changed too
    // close to compileStart to be sure it was read as it is now.
    static CCompiledStylesheet* Create(const xmlChar* path, xsltStylesheetPtr stylesheet, time_t compileStart);

    xsltStylesheetPtr Get() const { return stylesheet_; }
    const xmlChar* Path() const { return path_; }
    // True while no file it was compiled from has changed.
    bool IsCurrent() const;

    void Retain() { references_++; }
    // Destroys it with the last reference.
    void Release();

    unsigned long LastUse() const { return lastUse_; }
    void SetLastUse(unsigned long tick) { lastUse_ = tick; }

    CCompiledStylesheet(const CCompiledStylesheet&) = delete;
    CCompiledStylesheet& operator=(const CCompiledStylesheet&) = delete;

private:
    CCompiledStylesheet() : path_(nullptr), stylesheet_(nullptr), files_(nullptr), identities_(nullptr),
                            count_(0), references_(1), lastUse_(0) {}
    ~CCompiledStylesheet();

    bool Track(xsltStylesheetPtr stylesheet, time_t compileStart);
    bool Add(const xmlChar* file, time_t compileStart);

    xmlChar* path_;
    xsltStylesheetPtr stylesheet_;
    const xmlChar** files_;  // borrowed from the stylesheet's documents
    CFileIdentity* identities_;
    int count_;
    int references_;
    unsigned long lastUse_;
};

#endif
