// One request from start to end, the same for a CGI run and for each request
// of a FastCGI process: the page's response or the error page, never both.
#ifndef PELM_REQUESTDRIVER_H
#define PELM_REQUESTDRIVER_H

#include <stdio.h>

#include "io/COutputStream.h"
#include "request/CRequestInput.h"
#include "request/CRequestLimits.h"

class CProcessCaches;

// Process-wide library set-up, once before the first request; allowed is
// the process's PELM_XSLT_ALLOW (null when unset).
void InitLibraries(const char* allowed);
// The name of the store setting (PELM_LOCK_WAIT, ...) of the process's
// environment that holds a value that cannot be used, or null. While there
// is one, every request fails with kErrBadSetting naming it.
const char* BadStoreSetting();
// Once after the last request, when nothing holds library data any more.
void CleanupLibraries();

// Serves the request that variables ("NAME=value", null-terminated) and
// input describe; input null means standard input. Errors go to the error
// page on response and, one line each, to log (null for none); production
// (or PELM_PRODUCTION among the variables) keeps their texts off the page.
// The request's own variables may replace the process's limits; the
// deadline of limits runs from the call on. Compiled stylesheets, parsed
// documents and confirmable answers are kept in caches (null: none kept).
// A GET or HEAD answer gets validators as PELM_VALIDATORS (of the request,
// or of the process in caches) and the page ask, and a conditional one may
// be answered 304. Everything the
// request created is released before it returns; all is borrowed. False
// when the error page was written, or nothing at all.
bool ServeRequest(const char* const* variables, CRequestInput* input, COutputStream* response, FILE* log,
                  const CRequestLimits& limits, bool production, CProcessCaches* caches);

// A CGI run: the request of the process's environment and standard input,
// answered on standard output, errors logged to standard error, within the
// environment's PELM_REQUEST_TIMEOUT.
bool ServeCgiRequest();

// A FastCGI process's own PELM_REQUEST_ID_HEADER: on, every answer carries
// X-Request-Id, whatever a request's variables say; off, each request's
// variable decides. Off until set.
void SetRequestIdHeader(bool on);

// Whether a value of PELM_PRODUCTION asks for the production error page:
// set, not empty and not a "no".
bool IsProductionSetting(const char* value);

#endif
