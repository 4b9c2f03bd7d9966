// A compiled stylesheet kept across requests, with the identity of every
// file it was compiled from (its own, its includes' and its imports', and
// the entity files and document types the compile read), and a
// reference count: a request that uses it keeps it alive even after the
// cache dropped it.
#ifndef PELM_CCOMPILEDSTYLESHEET_H
#define PELM_CCOMPILEDSTYLESHEET_H

#include <libxslt/xsltInternals.h>
#include <time.h>

#include "io/CFileIdentity.h"
#include "io/CFileReadLog.h"

class CCompiledStylesheet {
public:
    // Takes the stylesheet, compiled from path after compileStart, with one
    // reference for the caller. Null, leaving the stylesheet to the caller,
    // when a file it was compiled from cannot be examined or changed too
    // close to compileStart to be sure it was read as it is now.
    // files, when given, lists every file the compile read; unsteady: the
    // stylesheet calls functions whose results no file decides.
    static CCompiledStylesheet* Create(const xmlChar* path, xsltStylesheetPtr stylesheet, time_t compileStart,
                                       const CFileReadLog* files = nullptr, bool unsteady = false);

    xsltStylesheetPtr Get() const { return stylesheet_; }
    const xmlChar* Path() const { return path_; }
    // True while no file it was compiled from has changed.
    bool IsCurrent() const;
    // Notes every file it was compiled from in the active file logs and the
    // request's read log, as if they had been read.
    void NoteFiles() const;
    bool IsUnsteady() const { return unsteady_; }

    void Retain() { references_++; }
    // Destroys it with the last reference.
    void Release();

    unsigned long LastUse() const { return lastUse_; }
    void SetLastUse(unsigned long tick) { lastUse_ = tick; }

    CCompiledStylesheet(const CCompiledStylesheet&) = delete;
    CCompiledStylesheet& operator=(const CCompiledStylesheet&) = delete;

private:
    CCompiledStylesheet() : path_(nullptr), stylesheet_(nullptr), files_(nullptr), identities_(nullptr),
                            count_(0), references_(1), lastUse_(0), read_(), unsteady_(false) {}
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
    // Every file the compile read, when it was told.
    CFileReadLog read_;
    bool unsteady_;
};

#endif
