// The queue of the writers of one stored file on this host. Before a writer
// looks at a file's lock directory it takes an exclusive kernel lock
// (flock) on a file of the host-local run directory, and keeps it for as
// long as it holds the lock directory: the writers of a host then wait in
// the kernel, which hands the file to the next of them the moment it is
// free, instead of sleeping and looking again. The lock directory stays the
// protocol between hosts; the queue file is never on the shared file
// system, whose locks may outlive a crashed client.
//
// The stored file's own inode changes with every commit (the new content is
// a new file), so the queue is named after what stays: the device and inode
// of the file's directory and the lock's name in it.
//
// The wait is bounded: a real-time signal (kWaitSignal), blocked at all
// other times, interrupts it at the deadline.
#ifndef PELM_CHOSTQUEUE_H
#define PELM_CHOSTQUEUE_H

class CHostQueue {
public:
    enum EEntry {
        // First in the queue: go on to the lock directory.
        kFirst,
        // The deadline passed while others were before this process.
        kTimedOut,
        // No queue can be used here (no run directory, say): the lock
        // directory alone serialises the writers.
        kNoQueue
    };

    // Waits, until deadline (CLOCK_MONOTONIC milliseconds), to be first in
    // the queue of the lock directory at lockPath. A process that is first
    // already is first again (each kFirst is ended by one Leave).
    static EEntry Enter(const char* lockPath, long long deadline);
    // Ends one Enter that gave kFirst; the next waiter goes on.
    static void Leave(const char* lockPath);
};

#endif
