// The names the store makes beside a stored file: its path with a suffix.
#ifndef PELM_PATHWITHSUFFIX_H
#define PELM_PATHWITHSUFFIX_H

// path followed by suffix, in a new buffer that free releases; null when out
// of memory.
char* PathWithSuffix(const char* path, const char* suffix);

#endif
