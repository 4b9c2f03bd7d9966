// The names that the store of XML files makes beside a stored file PATH,
// kept in this one place: the store builds them from these suffixes, and
// whatever serves a site's files by URL refuses them (pelm-serve, the web
// server configurations).
//
//   PATH.d              the lock directory of PATH's writers
//   PATH.d.gone         a lock that an earlier version took apart
//   PATH.d.HOST.NS.PID  a lock being built, under its scratch name (host
//                       name, pid namespace, process id)
//   PATH.d/held.HOST.NS.PID
//                       the holder's room inside its lock: every write of
//                       the holder goes through it (the commit's record and
//                       old content are made there and moved beside PATH,
//                       what it removes is moved there first), so that a
//                       holder whose lock was broken changes nothing;
//                       a breaker renames it to held..HOST.NS.PID, a name
//                       no holder uses, to fence the holder off
//   PATH.d/held.HOST.NS.PID/new.HOST.NS.PID.TIME
//                       the new content, in the room, before it is renamed
//                       over PATH
//   PATH.temp           where earlier versions wrote the new content
//   PATH.old            the old content, kept until the commit is decided
//   PATH.commit         the commit record
//
// A lock directory (of any of the three names) holds its owner record and
// its holder's room.
// `pelm.cgi --store-names` prints all of them, and the served tests probe
// each under every web server set-up of the guides.
#ifndef PELM_STORENAMES_H
#define PELM_STORENAMES_H

#include <stddef.h>

constexpr char kLockSuffix[] = ".d";
constexpr char kGoneSuffix[] = ".gone";  // after the lock's own name
constexpr char kTemporarySuffix[] = ".temp";
constexpr char kOldSuffix[] = ".old";
constexpr char kCommitSuffix[] = ".commit";
// Inside a lock directory: who holds it.
constexpr char kLockRecordName[] = "owner";
// How --store-names shows a scratch name, after the lock's own name.
constexpr char kScratchFields[] = ".HOST.NAMESPACE.PID";
// Inside a lock directory: how the holder's room and, in it, the name of a
// new content begin, and how --store-names shows the rest of each.
constexpr char kRoomPrefix[] = "held.";
constexpr char kRoomFields[] = "HOST.NAMESPACE.PID";
constexpr char kNewContentPrefix[] = "new.";
constexpr char kNewContentFields[] = "HOST.NAMESPACE.PID.TIME";

struct StoreName {
    const char* suffix;  // after the stored file's name
    const char* meaning;
};

// Every name above whose end is fixed; the scratch name ends in numbers.
constexpr StoreName kStoreNames[] = {
    {".d", "lock directory"},
    {".d.gone", "lock an earlier version took apart"},
    {".temp", "new content of earlier versions"},
    {".old", "old content until the commit is decided"},
    {".commit", "commit record"},
};

// Whether the file name (one path segment, length bytes) is one of the
// names above for some stored file, the scratch name of a lock included.
bool IsStoreName(const char* name, size_t length);

#endif
