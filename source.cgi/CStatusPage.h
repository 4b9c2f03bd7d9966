// The ping and status answers of a FastCGI server, given in place of a page
// to a request whose SCRIPT_NAME, or else PATH_INFO, is the configured path:
// "pong" for the ping path; for the status path the counters of the whole
// server (all of a pool's workers) as plain text, or as JSON when the query
// has a field named "json".
#ifndef PELM_CSTATUSPAGE_H
#define PELM_CSTATUSPAGE_H

#include "request/CCgiVariables.h"
#include "io/COutputStream.h"
#include "server/CServerStatus.h"

class CStatusPage {
public:
    // Both paths borrowed; null: that answer is not given.
    CStatusPage(const char* pingPath, const char* statusPath) : pingPath_(pingPath), statusPath_(statusPath) {}

    // Whether the request asks for one of the answers; when it does, the
    // answer is written to response.
    bool Answer(const CCgiVariables& variables, const SServerCounters* counters, COutputStream* response) const;

private:
    // The configured path the request names, or null.
    const char* Requested(const CCgiVariables& variables) const;
    static void WriteText(const SServerCounters& counters, COutputStream* response);
    static void WriteJson(const SServerCounters& counters, COutputStream* response);

    const char* pingPath_;
    const char* statusPath_;
};

#endif
