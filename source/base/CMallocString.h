// A string of the C library's allocator (strdup, asprintf, realpath and the
// like), released with free by its holder.
#ifndef PELM_CMALLOCSTRING_H
#define PELM_CMALLOCSTRING_H

#include <stdlib.h>

#include "base/CHolder.h"

inline void ReleaseMallocString(char* text)
{
    free(text);
}

using CMallocString = CHolder<char, ReleaseMallocString>;

#endif
