#include "server/SeedRandom.h"

#include <stdlib.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

void SeedRandom()
{
    unsigned seed = 0;
    // Never waits: a process started early at boot, before the source is
    // ready, takes the clock and its process id instead.
    if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof seed)) {
        struct timespec now = {};
        clock_gettime(CLOCK_REALTIME, &now);
        seed = static_cast<unsigned>(now.tv_nsec) ^ static_cast<unsigned>(now.tv_sec) ^
               (static_cast<unsigned>(getpid()) << 16);
    }
    srand(seed);
}
