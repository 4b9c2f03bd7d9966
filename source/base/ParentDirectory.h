// The directory that holds a file, from the file's path alone.
#ifndef PELM_PARENTDIRECTORY_H
#define PELM_PARENTDIRECTORY_H

#include <stddef.h>

// Writes into directory (size bytes) the directory that holds path: the part
// before the last slash, "/" for a name right under the root, "." for a bare
// name. False when it does not fit.
bool ParentDirectory(const char* path, char* directory, size_t size);

#endif
