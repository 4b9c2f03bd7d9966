// The lock directory that serialises the writers of one stored file. It holds
// an owner record (host name, process id, process start time, pid
// namespace, boot id), so that a lock left by a writer that was killed can
// be told from one in use and broken, and the holder's room (RoomOf), which
// fences off a holder whose lock was broken.
#ifndef PELM_CLOCKDIRECTORY_H
#define PELM_CLOCKDIRECTORY_H

#include <stddef.h>

class CLockDirectory {
public:
    // Creates the directory at path with this process's owner record inside.
    // Writers of this host wait their turn in its queue (CHostQueue); the
    // first of them, while a writer of another host holds the directory,
    // looks again after randomised, growing pauses. The whole wait is
    // bounded by PELM_LOCK_WAIT; a lock whose owner is gone is broken on the
    // way, and a step that met another writer's rename or removal of the
    // lock (ENOENT or ESTALE while the lock's directory is there) is tried
    // again. False when the time ran out, when this process holds the lock
    // itself, or when the directory cannot be created at all.
    static bool Take(const char* path);
    // The same; *busy tells whether it failed because another writer held
    // the lock all the time.
    static bool Take(const char* path, bool* busy);
    // Take without waiting: a lock in use (not one that may be broken)
    // makes it fail at once.
    static bool TryTake(const char* path);
    // Removes the lock that Take gave this process, and lets the next
    // writer of this host go on. A lock that was broken meanwhile (and may
    // be another writer's now) is left alone.
    static void Release(const char* path);
    // What a look at the lock at path finds: who holds it (an empty host and
    // 0 when there is no record to read), the age of its last renewal in
    // milliseconds by this host's clock (-1 when unknown), and whether Take
    // would break it (its owner is gone or its lease ran out).
    struct SState {
        char host[256];
        long pid;
        long long renewalAge;
        bool breakable;
    };
    // False when there is no lock at path.
    static bool Inspect(const char* path, SState* state);
    // Removes the scratch name (where a lock is built or taken apart) at
    // path when it has not changed for a lease; true when it did.
    static bool SweepIfExpired(const char* scratch);
    // Whether the lock at path is this process's still.
    static bool Holds(const char* path);
    // This process's room inside the lock at path: a directory made with
    // the lock and moved aside within it when the lock is broken. Every
    // write of a holder to the store goes through its room by name (is made
    // there, moved from there, or moved there to be removed), so that once
    // a breaker has moved the room aside, every such step fails with
    // ENOENT: the next holder's lock has no room of this process either.
    // False when the name does not fit.
    static bool RoomOf(const char* path, char* room, size_t size);
    // A name that no other process, on any host, uses now or later: host,
    // pid namespace, pid and the time. False when it does not fit.
    static bool OwnerName(char* name, size_t size);


private:
    static bool TakeWithin(const char* path, int milliseconds, bool* busy);
};

#endif
