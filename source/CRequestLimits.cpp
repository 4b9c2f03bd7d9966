/*
 * Turns the three form-limit variables into sizes. One parser reads each text, and a limit changes
 * only when its variable parses; otherwise the value copied from this object stays.
 */
#include "CRequestLimits.h"

#include <stdint.h>

static const char kBodyVariable[] = "PELM_MAX_BODY_SIZE";
static const char kFieldsVariable[] = "PELM_MAX_FIELDS";
static const char kFieldBytesVariable[] = "PELM_MAX_FIELD_SIZE";

bool CRequestLimits::ParseSize(const char* text, size_t* size)
{
    if (text == nullptr || *text < '0' || *text > '9')
        return false;
    size_t value = 0;
    const char* at = text;
    for (; *at >= '0' && *at <= '9'; at++) {
        size_t digit = static_cast<size_t>(*at - '0');
        // Tested before multiplying, because size_t wraps silently: value * 10 + digit fits
        // exactly when value is at most (SIZE_MAX - digit) / 10.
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
    // The unit letter must come last: "8M" gives 8 * 1048576 = 8388608, while "8MB" is refused.
    if (*at != '\0' && at[1] != '\0')
        return false;
    if (value > SIZE_MAX / unit)
        return false;
    *size = value * unit;
    return true;
}

CRequestLimits CRequestLimits::FromVariables(const CCgiVariables& variables) const
{
    CRequestLimits limits = *this;
    size_t size;
    if (ParseSize(variables.Get(kBodyVariable), &size))
        limits.bodyBytes_ = size;
    if (ParseSize(variables.Get(kFieldsVariable), &size))
        limits.fields_ = size;
    if (ParseSize(variables.Get(kFieldBytesVariable), &size))
        limits.fieldBytes_ = size;
    return limits;
}
