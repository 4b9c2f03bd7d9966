// Writes a failed request's errors and library messages as the HTML error
// page (and, one line each, to standard error for the server's log).
// In production the page keeps its status but shows none of the texts:
// paths and file contents are for the log only. A site may give its own
// page for that: DIR/STATUS.html (404.html, 500.html), else DIR/error.html,
// sent as it is under the same status and header lines.
#ifndef PELM_CHTMLERRORREPORTER_H
#define PELM_CHTMLERRORREPORTER_H

#include <stdio.h>

#include "errors/CErrorLog.h"
#include "errors/CErrorReporter.h"
#include "io/COutputStream.h"

class CHtmlErrorReporter : public CErrorReporter {
public:
    // log: where each entry is also written as one line; null for none.
    explicit CHtmlErrorReporter(COutputStream* output, FILE* log = stderr);
    virtual ~CHtmlErrorReporter() = default;

    // How log lines name the request's page, its client's address and its
    // id (each borrowed; null for none).
    void SetPage(const char* page) { request_.page = page; }
    void SetClient(const char* client) { request_.client = client; }
    void SetRequestId(const char* id) { request_.id = id; }
    void SetProduction(bool production) { production_ = production; }
    // directory: where the site's own production pages are, an absolute
    // path (borrowed; null for none).
    void SetErrorPages(const char* directory) { errorPages_ = directory; }
    // The page chose by the user agent, so its failures may depend on it
    // too: the error page says so to caches.
    void SetVariesByUserAgent(bool varies) { variesByUserAgent_ = varies; }

    void Report(const CErrorList& errors) override;
    // For a request that succeeded: whatever was raised on the way goes to
    // the log all the same, errors as warnings, notices as notices.
    void LogWarnings(const CErrorList& errors) const;

private:
    void WriteAllow(const CErrorEntry* first) const;
    void WriteStatus(const CErrorEntry* first) const;
    void WriteEntries(const CErrorList& errors) const;
    void LogWarning(const char* text, const char* value) const;
    bool WriteSitePage(const CErrorEntry* first) const;
    bool WriteFile(const char* path) const;
    void WriteBuiltInPage(const CErrorList& errors) const;
    void WriteLog(const CErrorList& errors) const;

    COutputStream* output_;
    FILE* log_;
    SLogRequest request_;
    const char* errorPages_;
    bool production_;
    bool variesByUserAgent_;
};

#endif
