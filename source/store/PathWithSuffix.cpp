#include "store/PathWithSuffix.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

char* PathWithSuffix(const char* path, const char* suffix)
{
    size_t length = strlen(path) + strlen(suffix) + 1;
    char* joined = static_cast<char*>(malloc(length));
    if (joined != nullptr)
        snprintf(joined, length, "%s%s", path, suffix);
    return joined;
}

bool RemovePathWithSuffix(const char* path, const char* suffix)
{
    char* name = PathWithSuffix(path, suffix);
    if (name == nullptr)
        return false;
    bool removed = unlink(name) == 0 || errno == ENOENT;
    free(name);
    return removed;
}
