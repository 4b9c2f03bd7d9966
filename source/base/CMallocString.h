// Blocks of the C library's allocator, released with free by their holder:
// strings (strdup, asprintf, realpath and the like) and arrays made with
// malloc or calloc.
#ifndef PELM_CMALLOCSTRING_H
#define PELM_CMALLOCSTRING_H

#include <stdlib.h>

#include "base/CHolder.h"

template <typename T>
inline void ReleaseMalloced(T* block)
{
    free(block);
}

template <typename T>
using CMalloced = CHolder<T, ReleaseMalloced<T>>;

using CMallocString = CMalloced<char>;

#endif
