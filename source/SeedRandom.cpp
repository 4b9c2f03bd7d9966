/*
 * Seeds both C generators with the same value.
 */
#include "SeedRandom.h"

#include <stdlib.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

bool SeedRandom()
{
    unsigned int seed = 0;
    bool drawn = getrandom(&seed, sizeof seed, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof seed);
    if (!drawn) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        // The shift binds before the xor, so the process id changes only the upper 16 bits.
        seed = static_cast<unsigned int>(now.tv_nsec) ^ static_cast<unsigned int>(getpid()) << 16;
    }
    srand(seed);
    srandom(seed);
    return drawn;
}
