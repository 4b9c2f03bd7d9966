// The master of a pool of FastCGI workers on one listening socket. It
// serves no request itself: it starts the workers (each a fresh run of the
// program from its installed path, with the listening socket as standard
// input and the status block as descriptor 3), starts a new one for each
// that ends (after a pause that doubles while they die at once), kills a
// worker whose request overran its deadline by the grace time unless it is
// committing, and on signals reloads or stops:
//   SIGHUP           re-read PELM_ENV_FILE; new workers start, the old
//                    ones finish their request and exit
//   SIGTERM, SIGQUIT the workers finish their request, bounded by the
//                    deadline and the grace time, then the master exits
//   SIGINT           every worker is killed at once
// Invariant: pids_[i] is 0 or a child that has not been reaped, and only
// the master writes a slot's pid and retiring fields.
#ifndef PELM_CFCGIPOOL_H
#define PELM_CFCGIPOOL_H

#include <signal.h>

#include "CEnvironmentFile.h"
#include "CPoolSettings.h"
#include "server/CServerStatus.h"

class CFcgiPool {
public:
    // Runs the pool on listener (borrowed) with workers processes (0: as
    // PELM_FCGI_WORKERS says) of program; socketPath, when not null, is the
    // local socket to remove at the end. Returns the exit status.
    static int Run(int listener, unsigned workers, const char* program, const char* socketPath);

private:
    CFcgiPool(int listener, unsigned workers, const char* program);
    ~CFcgiPool();

    // Reads PELM_ENV_FILE and the settings over the environment the master
    // was started with; on success they are in force and the environment
    // that workers get holds the file's values. False with problem.
    bool Configure(char* problem, size_t size);
    bool Start();
    void Loop();
    void Reap();
    void Ended(int slot, int status);
    void SpawnMissing();
    bool Spawn(int slot);
    void KillOverruns();
    void Reload();
    void Retire(int signal);
    int Living() const;
    int Current() const;

    int listener_;
    unsigned fixedWorkers_;
    const char* program_;
    // The environment the master was started with (strings owned).
    char** original_;
    CEnvironmentFile* file_;
    CPoolSettings settings_;
    int statusFile_;
    SServerCounters* status_;
    sigset_t signals_;
    pid_t pids_[kStatusSlots];
    // When each worker started, monotonic milliseconds.
    long long started_[kStatusSlots];
    bool retiring_[kStatusSlots];
    // Killed for overrunning its deadline, not yet reaped.
    bool killed_[kStatusSlots];
    // Consecutive workers that died at once, and when the next may start.
    int quickDeaths_;
    long long nextSpawn_;
    bool stopping_;

    CFcgiPool(const CFcgiPool&) = delete;
    CFcgiPool& operator=(const CFcgiPool&) = delete;
};

#endif
