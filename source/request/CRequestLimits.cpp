/*
 * Turns the text of configuration variables into numeric limits. FromVariables and WithTimeoutOf
 * change a copy, so the limits they start from stay as they were. The parsers store a result only
 * on success, so a bad value leaves the earlier limit in place and just its variable's name is
 * recorded.
 */
#include "request/CRequestLimits.h"

#include <stdint.h>

static const char kBodyVariable[] = "PELM_MAX_BODY_SIZE";
static const char kFieldsVariable[] = "PELM_MAX_FIELDS";
static const char kTimeoutVariable[] = "PELM_REQUEST_TIMEOUT";
static const char kFieldBytesVariable[] = "PELM_MAX_FIELD_SIZE";

bool CRequestLimits::ParseSize(const char* text, size_t* size)
{
    if (text == nullptr || *text < '0' || *text > '9')
        return false;
    size_t value = 0;
    const char* at = text;
    for (; *at >= '0' && *at <= '9'; at++) {
        size_t digit = static_cast<size_t>(*at - '0');
        // Tested before multiplying, since an unsigned overflow would wrap round to a small,
        // plausible size.
        if (value > (SIZE_MAX - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    size_t unit = 1;
    switch (*at) {
    case '\0':
        break;
    case 'k':
    case 'K':
        unit = 1u << 10;
        break;
    case 'm':
    case 'M':
        unit = 1u << 20;
        break;
    case 'g':
    case 'G':
        unit = 1u << 30;
        break;
    default:
        return false;
    }
    // One unit letter at most: "8M" gives 8 * 1048576 = 8388608, while "8MB" stops here.
    if (*at != '\0' && at[1] != '\0')
        return false;
    if (value > SIZE_MAX / unit)
        return false;
    *size = value * unit;
    return true;
}

bool CRequestLimits::ParseSeconds(const char* text, unsigned* seconds)
{
    if (text == nullptr || text[0] == '\0')
        return false;
    unsigned value = 0;
    for (const char* at = text; *at != '\0'; at++) {
        if (*at < '0' || *at > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(*at - '0');
        // Checking after each digit keeps value at 864009 or less, so a long run of digits cannot
        // overflow it.
        if (value > kMostSeconds)
            return false;
    }
    *seconds = value;
    return true;
}

static bool IsSet(const char* value)
{
    return value != nullptr && value[0] != '\0';
}

void CRequestLimits::ReadSize(const CCgiVariables& variables, const char* name, size_t* size)
{
    const char* value = variables.Get(name);
    if (!IsSet(value) || ParseSize(value, size))
        return;
    // Keeps the pointer, not a copy, so name must outlive the limits, as the static names here do.
    if (badSetting_ == nullptr)
        badSetting_ = name;
}

CRequestLimits CRequestLimits::FromVariables(const CCgiVariables& variables) const
{
    CRequestLimits limits = *this;
    limits.ReadSize(variables, kBodyVariable, &limits.bodyBytes_);
    limits.ReadSize(variables, kFieldsVariable, &limits.fields_);
    limits.ReadSize(variables, kFieldBytesVariable, &limits.fieldBytes_);
    return limits;
}

CRequestLimits CRequestLimits::WithTimeoutOf(const CCgiVariables& variables) const
{
    CRequestLimits limits = *this;
    const char* value = variables.Get(kTimeoutVariable);
    // The value is parsed even when an earlier bad setting is already recorded; that earlier name
    // is kept.
    if (IsSet(value) && !ParseSeconds(value, &limits.seconds_) && limits.badSetting_ == nullptr)
        limits.badSetting_ = kTimeoutVariable;
    return limits;
}
