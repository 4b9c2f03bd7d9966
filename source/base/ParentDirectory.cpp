/*
 * Finds the directory by text alone, without touching the file system.
 */
#include "base/ParentDirectory.h"

#include <stdio.h>
#include <string.h>

bool ParentDirectory(const char* path, char* directory, size_t size)
{
    const char* slash = strrchr(path, '/');
    if (slash == nullptr)
        return snprintf(directory, size, ".") < static_cast<int>(size);
    if (slash == path)
        return snprintf(directory, size, "/") < static_cast<int>(size);
    // "/a/b" has its last slash at 2, giving "/a". A result equal to size means the text was cut.
    return snprintf(directory, size, "%.*s", static_cast<int>(slash - path), path) < static_cast<int>(size);
}
