// Collects raised errors and library messages, and writes them as the HTML
// error page (and, one line each, to standard error for the server's log).
// In production the page keeps its status but shows none of the texts:
// paths and file contents are for the log only.
#ifndef PELM_CHTMLERRORREPORTER_H
#define PELM_CHTMLERRORREPORTER_H

#include <stdio.h>

#include "CErrorReporter.h"
#include "CList.h"
#include "COutputStream.h"

class CHtmlErrorReporter : public CErrorReporter {
public:
    // log: where each entry is also written as one line; null for none.
    explicit CHtmlErrorReporter(COutputStream* output, FILE* log = stderr);
    virtual ~CHtmlErrorReporter() = default;

    // page: how log lines name the request's page (borrowed; null for none).
    void SetPage(const char* page) { page_ = page; }
    void SetProduction(bool production) { production_ = production; }

    void Add(EError code, const char* message, const char* detail) override;
    void Report() override;
    // Written to the log at once, as one line.
    void Warn(const char* text) override;

    const CList& Entries() const { return entries_; }

private:
    void WriteAllow() const;
    void WriteStatus() const;
    void WriteEntries() const;
    void WriteLog() const;

    COutputStream* output_;
    FILE* log_;
    const char* page_;
    bool production_;
    CList entries_;
};

#endif
