/*
 * Turns the raw variables into checked settings. Read() takes them through Get(), which asks the
 * file before the environment, and ReadCount(), ReadSize() and ReadPath() leave the caller's
 * default in place when a variable is unset or empty. The first bad value ends the reading with a
 * message from Refuse(). Members are written as they are read, so after a false return the object
 * holds a mix of old and new values; the pool reads into a fresh one and copies it only on
 * success.
 */
#include "CPoolSettings.h"

#include <stdio.h>
#include <string.h>

#include "base/XmlText.h"
#include "server/CServerStatus.h"
#include "page/CConfig.h"
#include "store/CStoreSettings.h"
#include "RequestDriver.h"

// An empty value in the file still hides the one in the environment: Get() returns the empty text,
// IsSet() says no, and the default applies.
const char* CPoolSettings::Get(const char* name) const
{
    const char* value = file_->Get(name);
    return value != nullptr ? value : environment_->Get(name);
}

static bool IsSet(const char* value)
{
    return value != nullptr && value[0] != '\0';
}

static void Refuse(const char* name, const char* value, const char* wanted, char* problem, size_t size)
{
    snprintf(problem, size, "%s=%s cannot be used: %s", name, value, wanted);
}

bool CPoolSettings::ReadCount(const char* name, unsigned least, unsigned most, unsigned* value, char* problem,
                              size_t size)
{
    const char* text = Get(name);
    if (!IsSet(text))
        return true;
    // A local keeps *value untouched until the range is checked. With 1 to 8 allowed, "0" and "9"
    // are both refused, with the range in the message.
    unsigned number = 0;
    if (!CRequestLimits::ParseSeconds(text, &number) || number < least || number > most) {
        char wanted[96];
        snprintf(wanted, sizeof wanted, "a whole number from %u to %u", least, most);
        Refuse(name, text, wanted, problem, size);
        return false;
    }
    *value = number;
    return true;
}

bool CPoolSettings::ReadSize(const char* name, size_t* value, char* problem, size_t size)
{
    const char* text = Get(name);
    if (IsSet(text) && !CRequestLimits::ParseSize(text, value)) {
        Refuse(name, text, "a size such as 8M or 10000", problem, size);
        return false;
    }
    return true;
}

// Matched as given against the request's SCRIPT_NAME or PATH_INFO.
bool CPoolSettings::ReadPath(const char* name, const char** value, char* problem, size_t size)
{
    const char* text = Get(name);
    if (!IsSet(text))
        return true;
    if (text[0] != '/') {
        Refuse(name, text, "a path that starts with \"/\"", problem, size);
        return false;
    }
    *value = text;
    return true;
}

bool CPoolSettings::Read(const CCgiVariables& file, const CCgiVariables& environment, char* problem, size_t size)
{
    file_ = &file;
    environment_ = &environment;
    unsigned seconds = CRequestLimits::kDefaultSeconds;
    // The chain stops at the first failure, so problem names that one setting and the later ones
    // are not read.
    if (!ReadCount("PELM_FCGI_WORKERS", 1, kMostWorkers, &workers, problem, size) ||
        !ReadCount("PELM_FCGI_MAX_REQUESTS", 0, 1000000000, &maxRequests, problem, size) ||
        !ReadCount("PELM_FCGI_IDLE_TIMEOUT", 0, CRequestLimits::kMostSeconds, &idleSeconds, problem, size) ||
        !ReadCount("PELM_FCGI_GRACE", 0, CRequestLimits::kMostSeconds, &graceSeconds, problem, size) ||
        !ReadCount("PELM_REQUEST_TIMEOUT", 0, CRequestLimits::kMostSeconds, &seconds, problem, size) ||
        !ReadPath("PELM_FCGI_PING_PATH", &pingPath, problem, size) ||
        !ReadPath("PELM_FCGI_STATUS_PATH", &statusPath, problem, size))
        return false;
    // The limits that every request starts from: a bad one would fail each
    // request, so it fails the start instead.
    size_t bodyBytes = CRequestLimits::kDefaultBodyBytes;
    size_t fields = CRequestLimits::kDefaultFields;
    size_t fieldBytes = CRequestLimits::kDefaultFieldBytes;
    if (!ReadSize("PELM_MAX_BODY_SIZE", &bodyBytes, problem, size) ||
        !ReadSize("PELM_MAX_FIELDS", &fields, problem, size) ||
        !ReadSize("PELM_MAX_FIELD_SIZE", &fieldBytes, problem, size) ||
        !ReadSize("PELM_CACHE_SIZE", &cacheBytes, problem, size))
        return false;
    limits = CRequestLimits(bodyBytes, fields, fieldBytes, seconds);
    // The store's settings, read again by every worker as it starts: one
    // that cannot be used would stop each of them.
    CStoreSettings store;
    const char* bad = nullptr;
    // The reverse order of Get(): the environment is read first and the file second, so that the
    // file has the last word here as well.
    if (!store.Read(environment, &bad) || !store.Read(file, &bad)) {
        Refuse(bad, Get(bad), "see the deployment guide", problem, size);
        return false;
    }
    production = IsProductionSetting(Get("PELM_PRODUCTION"));
    const char* checked = Get("PELM_VALIDATORS");
    // Stays off when the variable is set in neither place.
    validators = checked != nullptr && ParseFlag(AsXml(checked), false);
    allowedPeers = Get("FCGI_WEB_SERVER_ADDRS");
    return true;
}
