#include "store/StoreNames.h"

#include <string.h>

static bool EndsWith(const char* name, size_t length, const char* suffix)
{
    size_t size = strlen(suffix);
    return length >= size && memcmp(name + length - size, suffix, size) == 0;
}

// The length of the run of digits that ends at name[end - 1].
static size_t DigitsBefore(const char* name, size_t end)
{
    size_t count = 0;
    while (count < end && name[end - 1 - count] >= '0' && name[end - 1 - count] <= '9')
        count++;
    return count;
}

// NAME.d.HOST.NS.PID: two dot-led runs of digits at the end, and ".d."
// before the host name, which may itself hold dots.
static bool IsScratchName(const char* name, size_t length)
{
    size_t end = length;
    for (int run = 0; run < 2; run++) {
        size_t digits = DigitsBefore(name, end);
        if (digits == 0 || digits + 1 > end || name[end - digits - 1] != '.')
            return false;
        end -= digits + 1;
    }
    for (size_t i = 0; i + 3 <= end; i++) {
        if (memcmp(name + i, ".d.", 3) == 0)
            return true;
    }
    return false;
}

bool IsStoreName(const char* name, size_t length)
{
    for (const StoreName& store : kStoreNames) {
        if (EndsWith(name, length, store.suffix))
            return true;
    }
    return IsScratchName(name, length);
}
