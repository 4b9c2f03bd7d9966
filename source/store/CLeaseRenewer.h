// Renews the leases of the locks this process holds. A lock's owner record
// carries the time of its last renewal as its modification time, set by the
// holder with the holder's clock; a lock whose last renewal is older than
// PELM_LOCK_LEASE may be broken by any host. A timer renews every lock held
// at least three times per lease, from a thread of its own, whatever the
// request is doing; only a process that is stopped or hung lets a lease run
// out.
#ifndef PELM_CLEASERENEWER_H
#define PELM_CLEASERENEWER_H

class CLeaseRenewer {
public:
    // Renews the lock at lockPath (its record: lockPath/owner) from now on,
    // until Stop. False when the record cannot be opened; the lock is then
    // renewed by no one.
    static bool Start(const char* lockPath);
    static void Stop(const char* lockPath);
    // Sets the record's renewal time to now; false when that failed.
    static bool RenewNow(int recordFile);
};

#endif
