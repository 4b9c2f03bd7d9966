// The files the running request has read, with the identity of what it
// opened for each, so that before it answers it can tell whether a commit
// changed one of them meanwhile: a request must never combine files that
// one command changed together from two different commits. Process-wide,
// as a process serves one request at a time; the driver begins it for each
// attempt at a request.
#ifndef PELM_CREADLOG_H
#define PELM_CREADLOG_H

#include "io/CFileIdentity.h"

class CReadLog {
public:
    // Forgets everything: a new attempt at a request begins.
    static void Begin();
    // path was read (as the request named it); identity is that of the
    // file opened for it (path itself, or the old content of a commit in
    // progress). The first read of a path counts. A file that cannot be
    // recorded is not checked later.
    static void Record(const char* path, const CFileIdentity& identity);
    // The request committed a change: its reads cannot be made again, and
    // the files it changed were read under their locks.
    static void NoteCommitted();
    // Whether every file read would be read the same now (true also after
    // a commit of the request's own). *changed: the first that would not.
    static bool Unchanged(const char** changed);
    // Releases what Begin and Record kept.
    static void End();
};

#endif
