// Collects raised errors and library messages, and writes them as the HTML
// error page (and, one line each, to standard error for the server's log).
// In production the page keeps its status but shows none of the texts:
// paths and file contents are for the log only.
#ifndef PELM_CHTMLERRORREPORTER_H
#define PELM_CHTMLERRORREPORTER_H

#include <stdio.h>

#include "CErrorLog.h"
#include "CErrorReporter.h"
#include "CList.h"
#include "COutputStream.h"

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

    void Add(EError code, const char* message, const char* detail) override;
    void Report() override;
    // Written to the log at once, as one line.
    void Warn(const char* text) override;
    void Notice(const char* text) override;

    const CList& Entries() const { return entries_; }

private:
    void WriteAllow() const;
    void WriteStatus() const;
    void WriteEntries() const;
    void WriteLog() const;

    COutputStream* output_;
    FILE* log_;
    SLogRequest request_;
    bool production_;
    CList entries_;
};

#endif
