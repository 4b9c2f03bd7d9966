// Seeds the C library's generator, the one that EXSLT math:random() draws
// from, so that its numbers differ from process to process.
#ifndef PELM_SEEDRANDOM_H
#define PELM_SEEDRANDOM_H

// Once at process start and again in every process forked to serve
// requests: a child would otherwise repeat its parent's sequence. The seed
// comes from the system's random source; the numbers are still not fit for
// secrets.
void SeedRandom();

#endif
