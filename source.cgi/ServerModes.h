// The ways the program runs as a FastCGI server: one process on the socket
// it was handed, a pool's master (--fcgi-pool) and a pool's worker
// (--fcgi-worker, started by the master only). Each reads and checks its
// settings before anything else and refuses to start, naming the setting,
// when one cannot be used. They return the exit status.
#ifndef PELM_SERVERMODES_H
#define PELM_SERVERMODES_H

// One process serving on listener (standard input, or systemd's socket).
int RunFastCgiProcess(int listener);
// --fcgi-pool [N] [--listen ADDR:PORT|PATH]
int RunPool(int count, char** arguments);
// --fcgi-worker SLOT
int RunWorker(int count, char** arguments);

#endif
