/*
 * Joins path and suffix in one malloc buffer of exact size, terminator included; neither may be
 * null.
 */
#include "store/PathWithSuffix.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

char* PathWithSuffix(const char* path, const char* suffix)
{
    size_t length = strlen(path) + strlen(suffix) + 1;
    char* joined = static_cast<char*>(malloc(length));
    if (joined != nullptr)
        snprintf(joined, length, "%s%s", path, suffix);
    return joined;
}
