// One request from start to end, the same for a CGI run and for each request
// of a FastCGI process: the page's response or the error page, never both.
#ifndef PELM_REQUESTDRIVER_H
#define PELM_REQUESTDRIVER_H

#include <stdio.h>

#include "COutputStream.h"
#include "CRequestInput.h"
#include "CRequestLimits.h"

// Process-wide library set-up, once before the first request.
void InitLibraries();
// Once after the last request, when nothing holds library data any more.
void CleanupLibraries();

// Serves the request that the environment (getenv) and input describe;
// input null means standard input. Errors go to the error page on response
// and, one line each, to log (null for none); production (or PELM_PRODUCTION
// in the environment) keeps their texts off the page. Everything the
// request created is released before it returns. False when the error page
// was written, or nothing at all.
bool ServeRequest(COutputStream* response, CRequestInput* input, FILE* log, const CRequestLimits& limits,
                  bool production);

// A CGI run: the request of the process's environment and standard input,
// answered on standard output, errors logged to standard error.
bool ServeCgiRequest();

// Whether an environment value of PELM_PRODUCTION asks for the production
// error page: set, not empty and not a "no".
bool IsProductionSetting(const char* value);

#endif
