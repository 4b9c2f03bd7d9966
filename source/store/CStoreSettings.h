// The settings of the file store, which belong to the server and not to a
// request: every process that writes a data directory must use the same
// lease. They come from the program's own environment (a CGI run's, or a
// FastCGI process's at its start) and hold for the whole process.
//
//   PELM_MAX_STORED_SIZE  largest stored file a command may produce (a
//                         size as for the form limits; default 64M)
//   PELM_LOCK_WAIT        seconds a writer waits for a lock in use
//                         (default 2; decimals allowed, 0 for no wait)
//   PELM_LOCK_LEASE       seconds a lock stays valid without renewal
//                         (default 30, at least 1)
//   PELM_RUN_DIR          host-local directory of the lock queues
//                         (default /run/pelm)
#ifndef PELM_CSTORESETTINGS_H
#define PELM_CSTORESETTINGS_H

#include <stddef.h>

#include "request/CCgiVariables.h"

class CStoreSettings {
public:
    CStoreSettings();

    // Replaces the defaults by the variables that are set. False when one
    // holds a value that cannot be used; *badName is then its name.
    bool Read(const CCgiVariables& variables, const char** badName);

    size_t MaxStoredBytes() const { return maxStoredBytes_; }
    int LockWaitMilliseconds() const { return lockWaitMilliseconds_; }
    int LeaseMilliseconds() const { return leaseMilliseconds_; }
    // Never null; at most kRunDirSize - 1 bytes.
    const char* RunDir() const { return runDir_; }

    // The settings of this process; the defaults until Install.
    static const CStoreSettings& Current();
    static void Install(const CStoreSettings& settings);

    // Seconds with an optional fraction ("2", "0.25") into milliseconds,
    // at most a day; false for anything else.
    static bool ParseSeconds(const char* text, int* milliseconds);

    enum { kRunDirSize = 256 };

private:
    size_t maxStoredBytes_;
    int lockWaitMilliseconds_;
    int leaseMilliseconds_;
    char runDir_[kRunDirSize];
};

#endif
