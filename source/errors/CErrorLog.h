// The error log: the entries of a failed request as lines for the web
// server's log, one line per problem:
//
//   TIME LEVEL CLIENT ID pelm.cgi: PAGE: message[, near: source line][ (detail)][; more (detail)][; in place]
//
// TIME is the UTC time in ISO 8601 ("2026-12-21T18:25:02Z"); LEVEL the
// row's log level ("error" for what the server could not do, "warning" for
// what the request did wrong, "notice" for what was mended on the way);
// CLIENT the client's address and ID the request's id ("-" when unknown).
//
// The libraries report one problem in several calls (position, level,
// message, source line, caret); their fragments are joined so that one
// problem is one line. An entry that only says more about the problem
// before it is no line of its own: a cause (why a stored file could not be
// used, whose lock it was) replaces the line of the error it explains, and
// the place of a failing element or command and what else is known of it
// (whose lock it was, when to try again) are appended to it. A warning or
// a notice is always a line of its own. Control
// bytes other than tab, C0 and C1 alike, are escaped as \xHH, so that no
// request data can end a line early or reach a terminal as a control
// sequence. This is the one place the format of a log line is made; raise
// sites give only texts.
#ifndef PELM_CERRORLOG_H
#define PELM_CERRORLOG_H

#include <stddef.h>
#include <stdio.h>

#include "errors/CErrorEntry.h"
#include "errors/ErrorTable.h"

// Whom the lines of a request are about; all borrowed, null for unknown.
struct SLogRequest {
    // How the lines name the request's page.
    const char* page;
    const char* client;
    const char* id;
};

class CErrorLog {
public:
    // With asWarnings every error line is a warning: the request succeeded
    // after all. Notices stay notices.
    CErrorLog(FILE* file, const SLogRequest& request, bool asWarnings = false);

    void Add(const CErrorEntry* entry);
    // Writes what is still held and flushes the file.
    void Finish();

private:
    enum { kTextSize = 2048, kLineSize = 8192 };
    struct Text {
        char bytes[kTextSize];
        size_t length;
        // A stylesheet position line still waiting for its message.
        bool awaitsMessage;
    };
    // The problem whose line is not written yet: what follows may still
    // explain it or name its place.
    struct Problem {
        bool present;
        bool fromLibrary;
        // Whether there is a source line, a detail (an empty detail still
        // writes "()").
        bool hasContext;
        bool hasDetail;
        ELogLevel level;
        Text message;
        Text context;
        Text detail;
        // What joins the line after the detail: "; in PLACE", "; MESSAGE
        // (DETAIL)" of an addition.
        Text tail;
    };

    void AddFragment(const char* fragment);
    void CompleteMessage();
    void WriteHeld();
    void AddToProblem(const CErrorEntry* entry);
    void Begin(ELogLevel level, bool fromLibrary, const char* message, const char* context, const char* detail);
    void WriteProblem();
    void WriteLine(ELogLevel level, const char* message, const char* context, const char* detail,
                   const char* tail) const;

    FILE* file_;
    SLogRequest request_;
    bool asWarnings_;
    // The library message being joined from fragments.
    Text pending_;
    // Complete library messages not yet written: the last two may turn out
    // to be a message and the source line that a caret line points into.
    Text held_[2];
    int heldCount_;
    Problem problem_;
};

#endif
