// The C library's random generators seeded from the system's random source,
// so that processes started or forked together never share a sequence (the
// stylesheets' math:random() draws from rand()).
#ifndef PELM_SEEDRANDOM_H
#define PELM_SEEDRANDOM_H

// Seeds rand() and random(); false when the system's source could not be
// read, in which case the time and the process id seed them instead.
bool SeedRandom();

#endif
