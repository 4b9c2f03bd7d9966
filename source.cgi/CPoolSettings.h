// The settings of a FastCGI process and of a pool's master, read once at
// the start (and by the master again on SIGHUP) from the settings file's
// values, then the process environment. Every value is checked: one that
// cannot be used stops the start with a message that names the setting,
// rather than leaving the server to run with a value nobody asked for.
#ifndef PELM_CPOOLSETTINGS_H
#define PELM_CPOOLSETTINGS_H

#include <stddef.h>

#include "request/CCgiVariables.h"
#include "request/CRequestLimits.h"
#include "views/CDocumentCache.h"

class CPoolSettings {
public:
    static const unsigned kDefaultWorkers = 4;
    static const unsigned kDefaultMaxRequests = 10000;
    static const unsigned kDefaultIdleSeconds = 30;
    static const unsigned kDefaultGraceSeconds = 10;

    CPoolSettings()
        : workers(kDefaultWorkers),
          maxRequests(kDefaultMaxRequests),
          idleSeconds(kDefaultIdleSeconds),
          graceSeconds(kDefaultGraceSeconds),
          production(false),
          pingPath(nullptr),
          statusPath(nullptr),
          allowedPeers(nullptr),
          cacheBytes(CDocumentCache::kDefaultCapacity),
          validators(false)
    {
    }

    // Reads every setting, a variable of file before one of environment
    // (both borrowed, and the strings kept point into them); false with
    // the setting and its value named in problem.
    bool Read(const CCgiVariables& file, const CCgiVariables& environment, char* problem, size_t size);

    // PELM_FCGI_WORKERS, 1 to kMostWorkers.
    unsigned workers;
    // PELM_FCGI_MAX_REQUESTS; 0: never recycled.
    unsigned maxRequests;
    // PELM_FCGI_IDLE_TIMEOUT, PELM_FCGI_GRACE; 0: no limit.
    unsigned idleSeconds;
    unsigned graceSeconds;
    // PELM_PRODUCTION.
    bool production;
    // PELM_FCGI_PING_PATH, PELM_FCGI_STATUS_PATH: null when unset.
    const char* pingPath;
    const char* statusPath;
    // FCGI_WEB_SERVER_ADDRS, or null.
    const char* allowedPeers;
    // PELM_MAX_BODY_SIZE, PELM_MAX_FIELDS, PELM_MAX_FIELD_SIZE and
    // PELM_REQUEST_TIMEOUT.
    CRequestLimits limits;
    // PELM_CACHE_SIZE: the bound of the parsed documents kept; 0 keeps none.
    size_t cacheBytes;
    // PELM_VALIDATORS of the process.
    bool validators;

private:
    const char* Get(const char* name) const;
    bool ReadCount(const char* name, unsigned least, unsigned most, unsigned* value, char* problem, size_t size);
    bool ReadSize(const char* name, size_t* value, char* problem, size_t size);
    bool ReadPath(const char* name, const char** value, char* problem, size_t size);

    const CCgiVariables* file_ = nullptr;
    const CCgiVariables* environment_ = nullptr;
};

#endif
