/*
 * Reads the file store's limits from environment variables and keeps one process-wide copy. A
 * fresh object holds the defaults; Read overwrites those whose variable is set, and Install copies
 * the result into the object that Current hands out by reference.
 */
#include "store/CStoreSettings.h"

#include <stdio.h>
#include <string.h>

#include "request/CRequestLimits.h"

enum {
    kDefaultMaxStoredBytes = 64 << 20,
    kDefaultLockWaitMilliseconds = 2000,
    kDefaultLeaseMilliseconds = 30000,
    kShortestLeaseMilliseconds = 1000,
    kLongestMilliseconds = 86400 * 1000
};

static const char kDefaultRunDir[] = "/run/pelm";

static CStoreSettings g_current;

CStoreSettings::CStoreSettings()
    : maxStoredBytes_(kDefaultMaxStoredBytes),
      lockWaitMilliseconds_(kDefaultLockWaitMilliseconds),
      leaseMilliseconds_(kDefaultLeaseMilliseconds),
      runDir_()
{
    snprintf(runDir_, sizeof runDir_, "%s", kDefaultRunDir);
}

// Parses by hand, so a sign, blank, exponent or bare "." is refused. *milliseconds is written only
// on success.
bool CStoreSettings::ParseSeconds(const char* text, int* milliseconds)
{
    if (text == nullptr || *text < '0' || *text > '9')
        return false;
    long long whole = 0;
    const char* at = text;
    for (; *at >= '0' && *at <= '9'; at++) {
        whole = whole * 10 + (*at - '0');
        // Checked at each digit, so a long run of digits cannot overflow whole.
        if (whole > kLongestMilliseconds / 1000)
            return false;
    }
    long long thousandths = 0;
    if (*at == '.') {
        at++;
        if (*at < '0' || *at > '9')
            return false;
        // "0.25" adds 2 * 100 + 5 * 10 = 250. From the fourth decimal on, scale is 0: further
        // digits are accepted but add nothing.
        for (long long scale = 100; *at >= '0' && *at <= '9'; at++, scale /= 10)
            thousandths += (*at - '0') * scale;
    }
    if (*at != '\0')
        return false;
    long long total = whole * 1000 + thousandths;
    // The whole-seconds check lets 86400.5 through; its 86400500 ms is refused here.
    if (total > kLongestMilliseconds)
        return false;
    *milliseconds = static_cast<int>(total);
    return true;
}

// Stops at the first bad value, with earlier variables already stored, so after false the object
// may be partly changed.
bool CStoreSettings::Read(const CCgiVariables& variables, const char** badName)
{
    const char* value = variables.Get("PELM_MAX_STORED_SIZE");
    if (value != nullptr && (!CRequestLimits::ParseSize(value, &maxStoredBytes_) || maxStoredBytes_ == 0)) {
        *badName = "PELM_MAX_STORED_SIZE";
        return false;
    }
    value = variables.Get("PELM_LOCK_WAIT");
    if (value != nullptr && !ParseSeconds(value, &lockWaitMilliseconds_)) {
        *badName = "PELM_LOCK_WAIT";
        return false;
    }
    value = variables.Get("PELM_LOCK_LEASE");
    if (value != nullptr &&
        (!ParseSeconds(value, &leaseMilliseconds_) || leaseMilliseconds_ < kShortestLeaseMilliseconds)) {
        *badName = "PELM_LOCK_LEASE";
        return false;
    }
    value = variables.Get("PELM_RUN_DIR");
    // The path must be absolute and at most 255 bytes, so the copy below never truncates it.
    if (value != nullptr && (value[0] != '/' || strlen(value) >= sizeof runDir_)) {
        *badName = "PELM_RUN_DIR";
        return false;
    }
    if (value != nullptr)
        snprintf(runDir_, sizeof runDir_, "%s", value);
    return true;
}

const CStoreSettings& CStoreSettings::Current()
{
    return g_current;
}

void CStoreSettings::Install(const CStoreSettings& settings)
{
    g_current = settings;
}
