// The error log: the entries of a failed request as lines for the web
// server's log, each naming the page. The libraries report one problem in
// several calls (position, level, message, source line, caret); their
// fragments are joined so that one problem is one line. Control bytes other
// than tab are escaped, so that no request data can end a line early or
// reach a terminal as a control sequence.
#ifndef PELM_CERRORLOG_H
#define PELM_CERRORLOG_H

#include <stddef.h>
#include <stdio.h>

#include "CErrorEntry.h"

class CErrorLog {
public:
    // page: how the lines name the request's page; null for none. With
    // asWarnings every line is a warning: the request succeeded after all.
    CErrorLog(FILE* file, const char* page, bool asWarnings = false);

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

    void AddFragment(const char* fragment);
    void CompleteMessage();
    void WriteHeld();
    void WriteLine(const char* message, const char* context, const char* detail, bool warning = false) const;

    FILE* file_;
    const char* page_;
    bool asWarnings_;
    // The library message being joined from fragments.
    Text pending_;
    // Complete library messages not yet written: the last two may turn out
    // to be a message and the source line that a caret line points into.
    Text held_[2];
    int heldCount_;
};

#endif
