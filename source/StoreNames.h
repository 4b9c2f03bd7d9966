// The names the store gives what it keeps beside a stored file: the one
// list that the store builds them from and that web server set-ups must
// refuse to serve (`pelm.cgi --store-names` prints it).
//
// Each name is the stored file's path followed by a suffix. The store joins
// these constants and nothing else; a new kind of name gets its constant
// here and its rows in kStoreNames, and the served tests then probe it under
// every documented web server set-up.
#ifndef PELM_STORE_NAMES_H
#define PELM_STORE_NAMES_H

// NAME.d: the lock directory; NAME.d/owner records who holds it.
#define PELM_LOCK_SUFFIX ".d"
#define PELM_LOCK_OWNER "owner"
// NAME.d.HOST.NAMESPACE.PID: a lock being built under its writer's own name
// (the lock path, the host name, the pid namespace, the process id).
#define PELM_LOCK_SCRATCH_FORMAT "%s.%s.%llu.%ld"
#define PELM_LOCK_SCRATCH_EXAMPLE ".HOST.NAMESPACE.PID"
// NAME.d.gone: a lock being taken apart.
#define PELM_LOCK_GONE_SUFFIX ".gone"
// NAME.temp: the new content before it is renamed into place.
#define PELM_TEMPORARY_SUFFIX ".temp"
// NAME.commit: the record of a commit, beside each of its files.
#define PELM_COMMIT_SUFFIX ".commit"
// NAME.old: the old content, kept until every file of a commit is in place.
#define PELM_OLD_SUFFIX ".old"

// Every name above as a web server may meet it below NAME: "SUFFIX", or
// "SUFFIX/ENTRY" for what a directory holds; HOST, NAMESPACE and PID stand
// for the fields of a scratch name.
inline constexpr const char* kStoreNames[] = {
    PELM_LOCK_SUFFIX,
    PELM_LOCK_SUFFIX "/" PELM_LOCK_OWNER,
    PELM_LOCK_SUFFIX PELM_LOCK_SCRATCH_EXAMPLE,
    PELM_LOCK_SUFFIX PELM_LOCK_SCRATCH_EXAMPLE "/" PELM_LOCK_OWNER,
    PELM_LOCK_SUFFIX PELM_LOCK_GONE_SUFFIX,
    PELM_LOCK_SUFFIX PELM_LOCK_GONE_SUFFIX "/" PELM_LOCK_OWNER,
    PELM_TEMPORARY_SUFFIX,
    PELM_COMMIT_SUFFIX,
    PELM_OLD_SUFFIX,
};

#endif
