// The lock directory that serialises the writers of one stored file. It holds
// an owner record (host name, process id, process start time, pid
// namespace, boot id), so that a lock left by a writer that was killed can
// be told from one in use and broken.
#ifndef PELM_CLOCKDIRECTORY_H
#define PELM_CLOCKDIRECTORY_H

#include <stddef.h>

class CLockDirectory {
public:
    // Creates the directory at path with this process's owner record inside.
    // While another live writer holds it, waits with randomised, growing
    // pauses, about 2 seconds in all; a lock whose owner is gone is broken on
    // the way. False when the time ran out, when this process holds the lock
    // itself, or when the directory cannot be created at all.
    static bool Take(const char* path);
    // The same; *busy tells whether it failed because another writer held
    // the lock all the time.
    static bool Take(const char* path, bool* busy);
    // Removes the lock that Take gave this process.
    static void Release(const char* path);
    // Who holds the lock at path, for a log line: "host HOST, process PID"
    // from its owner record, into text (size bytes); false when there is no
    // record that can be read.
    static bool DescribeOwner(const char* path, char* text, size_t size);

    // For tests that wait out a lock in use: the wait of Take and Release
    // from now on, 2000 by default. Returns the previous one.
    static int SetWaitMilliseconds(int milliseconds);
};

#endif
