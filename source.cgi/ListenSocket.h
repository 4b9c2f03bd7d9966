// The listening socket that --listen names: "HOST:PORT" ("[::1]:9000",
// "127.0.0.1:9000", "*:9000" for every address) or the path of a local
// socket (anything with a "/"), whose stale file is replaced.
#ifndef PELM_LISTENSOCKET_H
#define PELM_LISTENSOCKET_H

#include <stddef.h>

// The listening descriptor (closed on exec), or -1 with the reason in
// problem.
int OpenListener(const char* address, char* problem, size_t size);

#endif
