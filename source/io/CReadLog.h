// The files the running request has read, with the identity of what it
// opened for each, so that it never combines files that one command changed
// together from two different commits. Process-wide, as a process serves
// one request at a time; the driver begins it for each attempt at a request.
//
// A request that only reads is checked before it answers, and served again
// when a file changed. One that commits cannot be served again once it has
// committed (it would commit twice), so its reads are checked before each
// of its commits instead, under the command's locks and before anything is
// renamed: a change then stops the commit, and the request, which has
// committed nothing yet, is served again. Reads made after a commit of its
// own are checked as they are made and before the answer; a change found
// there cannot be mended and fails the answer, the commit standing. The
// files the request changes itself are expected to change and never
// checked.
//
// A file counts as changed when its content may have (CFileIdentity::
// SameContent): the link a commit makes to the old content, and the status
// updates a shared file system makes, do not serve a request again.
//
// Invariant: the reads marked verified were all current together at the
// last check that passed (ReadyToCommit).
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
    // A command of the request is about to commit path (resolved), or to
    // write its new content there: from now on it is the request's own,
    // never checked.
    static void NoteOwn(const char* path);
    // Before a commit of the request: whether the files read so far are
    // still one commit. True marks them verified; false names the first
    // that changed in *changed, and, when the request has committed nothing
    // yet, asks for it to be served again (Refused).
    static bool ReadyToCommit(const char** changed);
    // A commit of the request was made.
    static void NoteCommitted();
    static bool Committed();
    // The file whose change stopped a commit of a request that had
    // committed nothing yet; null when none did.
    static const char* Refused();
    // Before the answer: whether the files read are one commit. *changed:
    // the first that is not. Once the request has committed, a false
    // cannot be mended by serving it again.
    static bool Unchanged(const char** changed);
    // Releases what Begin and Record kept.
    static void End();
};

#endif
