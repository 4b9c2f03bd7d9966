// What a FastCGI server's status page shows, in one block that every worker
// of a pool and its master reach: shared memory that the master makes
// before it starts the workers and hands each of them. A process serving on
// its own keeps the same block for itself. The store counts its lock waits,
// timeouts and broken locks and its recovered commits here; without a block
// (a CGI run) counting does nothing.
//
// Invariants: every field is changed only with atomic operations, since
// processes change it concurrently; a slot belongs to one process from the
// master's fork until the master has reaped it, and only that process and
// the master write to it.
#ifndef PELM_CSERVERSTATUS_H
#define PELM_CSERVERSTATUS_H

#include <stddef.h>

// Twice the most workers: during a reload the old ones finish while the
// new ones start.
enum { kMostWorkers = 256, kStatusSlots = 2 * kMostWorkers, kSlowestPageBytes = 256 };

enum EWorkerState { kSlotFree, kSlotStarting, kSlotIdle, kSlotBusy };

struct SWorkerSlot {
    int pid;
    int state;  // EWorkerState
    // Commits in progress: the master never kills the worker while set.
    int committing;
    // Set by the master for a worker that is to finish and exit.
    int retiring;
    unsigned long long requests;
    // Monotonic milliseconds: when the worker started, and when its request
    // in progress began.
    long long startedAt;
    long long busySince;
};

struct SServerCounters {
    // Seconds since the epoch.
    long long startTime;
    unsigned long long requests;
    // Answers by status class: 1xx to 5xx.
    unsigned long long answers[5];
    unsigned long long lockWaits;
    unsigned long long lockTimeouts;
    unsigned long long locksBroken;
    unsigned long long commitsRecovered;
    unsigned long long deadlinesReached;
    unsigned long long workersStarted;
    unsigned long long workersKilled;
    unsigned long long workersRecycled;
    unsigned long long reloads;
    long long slowestMilliseconds;
    // Held while the slowest request's page is written; a writer that finds
    // it held leaves the page alone.
    int slowestBusy;
    char slowestPage[kSlowestPageBytes];
    SWorkerSlot slots[kStatusSlots];
};

class CServerStatus {
public:
    enum EEvent { kLockWait, kLockTimeout, kLockBroken, kCommitRecovered, kDeadlineReached };

    // A new zeroed block, shared with the processes that this one forks and
    // with those that map *descriptor (a memory file, closed on exec unless
    // moved; the caller closes it); null when it cannot be made.
    static SServerCounters* Create(int* descriptor);
    // Maps the block of a memory file that a master handed over; null when
    // it cannot.
    static SServerCounters* Map(int descriptor);
    // Where Count counts from now on (borrowed); null: nowhere.
    static void Attach(SServerCounters* block);
    static SServerCounters* Block();

    static void Count(EEvent event);
    // One request answered with status after milliseconds.
    static void CountAnswer(int status, long long milliseconds, const char* page);

    // Monotonic milliseconds, the clock of the slots' times.
    static long long Now();

private:
    CServerStatus() = delete;
};

#endif
