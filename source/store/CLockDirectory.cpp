// Taking, releasing and breaking lock directories.
//
// A lock is built complete, owner record and holder's room included, under
// a scratch name beside it (the lock path, the host name, the pid
// namespace and the process id) and renamed into place with a rename that
// never replaces: so a lock in place always has its record, and a writer
// killed at any moment never leaves a lock that nobody can tell is
// abandoned. A directory at the lock path without a record was made by
// someone else, or by a writer killed while it made its lock in place (see
// CreateInPlace); it counts as abandoned once it has not changed for a
// lease, as a lock whose holder stopped renewing it.
//
// Invariant: a breaker changes only the lock it judged. It opens the
// directory at the lock path, judges that directory through the
// descriptor (record, renewal), and acts on it through the descriptor
// alone: it fences the holder off by renaming the rooms inside it, takes
// the contents and then the record apart, and removes the emptied
// directory by name last. Between the look and the removal, the lock it
// judged may have been broken by someone else and the name taken by a
// fresh lock; a descriptor of the old directory cannot reach the fresh
// one, and the removal by name fails on it, since a complete lock is never
// empty. So a live holder is never fenced by a breaker that judged an
// older lock, on any file system, whatever the advisory lock (below) does
// there. An empty directory under the name is one that an in-place
// creation has not filled yet; removing it costs that creator one more
// attempt, never a lock.
//
// The holder releases its own lock by moving it away whole under its
// scratch name, one step that a kill cannot split, and checks that what
// moved is the directory it opened; a fresh lock, taken after a breaker
// removed this one while the holder was stopped past its lease, goes back
// under its name if that is still free (see PutBack).
//
// The advisory lock on the opened directory keeps removers of one host
// (and the holder) from acting on it at the same time; on a shared file
// system it may bind only one host, which the invariant does not need. A
// breaker killed halfway leaves the judged lock in place, fenced: with its
// record, still as breakable as before; after the record, an empty
// directory that goes after a lease.
#include "store/CLockDirectory.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "base/ParentDirectory.h"
#include "errors/CErrorReporter.h"
#include "io/CFileInputStream.h"
#include "server/CServerStatus.h"
#include "store/CStoreSettings.h"
#include "store/CHostQueue.h"
#include "store/CLeaseRenewer.h"
#include "store/StoreNames.h"

enum {
    kLongestPauseMilliseconds = 64,
    kRemoveAttempts = 3,
    kHostSize = 256,
    kBootSize = 40,
    kRecordSize = 512
};

// How long a writer waits for a lock in use (PELM_LOCK_WAIT).
static int WaitMilliseconds()
{
    return CStoreSettings::Current().LockWaitMilliseconds();
}


// A process id means something only in its pid namespace and boot: in a
// container the same host name and id may belong to a process that this
// one cannot see. 0 and "-" stand for what could not be read.
struct Owner {
    char host[kHostSize];
    long pid;
    unsigned long long start;
    unsigned long long pidNamespace;
    char boot[kBootSize];
};

// What a lock directory found in place means for a writer that wants it.
enum Finding { kInUse, kHeldHere, kAbandoned, kFreed };

// kRaced: a step met another writer's rename or removal of the same names
// halfway (see Failed); the lock is looked at again, within the wait.
enum Creation { kCreated, kExists, kRaced, kImpossible };

static long long NowMilliseconds()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Start time (clock ticks after boot) and state of a process, from
// /proc/<pid>/stat; false when it cannot be read.
static bool ReadProcessStat(long pid, unsigned long long* start, char* state)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    FILE* file = fopen(path, "re");
    if (file == nullptr)
        return false;
    char line[1024];
    bool read = fgets(line, sizeof line, file) != nullptr;
    fclose(file);
    // The command name in parentheses may hold blanks; fields follow the
    // last parenthesis: state is field 3, start time field 22.
    const char* rest = read ? strrchr(line, ')') : nullptr;
    if (rest == nullptr)
        return false;
    return sscanf(rest + 1, " %c %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %llu",
                  state, start) == 2;
}

// The inode number in the link /proc/self/ns/pid ("pid:[4026531836]").
static unsigned long long ReadPidNamespace()
{
    char link[64];
    ssize_t length = readlink("/proc/self/ns/pid", link, sizeof link - 1);
    if (length <= 0)
        return 0;
    link[length] = '\0';
    unsigned long long inode;
    return sscanf(link, "pid:[%llu]", &inode) == 1 ? inode : 0;
}

static void ReadBootId(char* boot)
{
    snprintf(boot, kBootSize, "-");
    FILE* file = fopen("/proc/sys/kernel/random/boot_id", "re");
    if (file == nullptr)
        return;
    char line[kBootSize];
    if (fgets(line, sizeof line, file) != nullptr && sscanf(line, "%39[0-9a-f-]", boot) != 1)
        snprintf(boot, kBootSize, "-");
    fclose(file);
}

static bool Myself(Owner* owner)
{
    if (gethostname(owner->host, sizeof owner->host) != 0)
        return false;
    owner->host[sizeof owner->host - 1] = '\0';
    owner->pid = static_cast<long>(getpid());
    char state;
    if (!ReadProcessStat(owner->pid, &owner->start, &state))
        owner->start = 0;
    owner->pidNamespace = ReadPidNamespace();
    ReadBootId(owner->boot);
    return true;
}

static bool SameOwner(const Owner& a, const Owner& b)
{
    return strcmp(a.host, b.host) == 0 && a.pid == b.pid && a.start == b.start &&
           a.pidNamespace == b.pidNamespace && strcmp(a.boot, b.boot) == 0;
}

// Whether the owner's process id can be looked at from here: same host,
// same pid namespace and same boot, all known.
static bool Checkable(const Owner& owner, const Owner& self)
{
    return strcmp(owner.host, self.host) == 0 && owner.pidNamespace != 0 &&
           owner.pidNamespace == self.pidNamespace && strcmp(owner.boot, "-") != 0 &&
           strcmp(owner.boot, self.boot) == 0;
}

// True only when the owner is certainly gone: its process can be checked
// (Checkable), and it no longer exists, is a zombie, or is another process
// that got the same id.
static bool OwnerGone(const Owner& owner, const Owner& self)
{
    if (!Checkable(owner, self))
        return false;
    if (kill(static_cast<pid_t>(owner.pid), 0) != 0 && errno == ESRCH)
        return true;
    unsigned long long start;
    char state;
    if (!ReadProcessStat(owner.pid, &start, &state))
        return false;
    return state == 'Z' || state == 'X' || (owner.start != 0 && start != owner.start);
}

// A record of three fields, as older versions wrote it, says nothing of
// namespace and boot: its owner cannot be checked.
static bool ParseOwner(const char* record, Owner* owner)
{
    // The widths are the buffers' sizes less their terminators.
    static_assert(kHostSize == 256 && kBootSize == 40, "the field widths below follow the sizes");
    owner->pidNamespace = 0;
    snprintf(owner->boot, sizeof owner->boot, "-");
    int fields = sscanf(record, "%255s %ld %llu %llu %39s", owner->host, &owner->pid, &owner->start,
                        &owner->pidNamespace, owner->boot);
    return (fields == 3 || fields == 5) && owner->pid > 0 && owner->pid <= INT_MAX;
}

// The owner record of the lock directory open as directory; false when it
// has none that can be read.
static bool ReadOwner(int directory, Owner* owner)
{
    int file = openat(directory, kLockRecordName, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (file < 0)
        return false;
    char record[kRecordSize];
    ssize_t length = read(file, record, sizeof record - 1);
    close(file);
    if (length <= 0)
        return false;
    record[length] = '\0';
    return ParseOwner(record, owner);
}

static bool OwnerPath(const char* directory, char* path)
{
    return snprintf(path, PATH_MAX, "%s/%s", directory, kLockRecordName) < PATH_MAX;
}

static bool WriteOwner(const char* directory, const Owner& self)
{
    char record[kRecordSize];
    int length = snprintf(record, sizeof record, "%s %ld %llu %llu %s\n", self.host, self.pid, self.start,
                          self.pidNamespace, self.boot);
    char ownerPath[PATH_MAX];
    if (length <= 0 || length >= kRecordSize || !OwnerPath(directory, ownerPath))
        return false;
    int file = open(ownerPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (file < 0)
        return false;
    bool written = write(file, record, static_cast<size_t>(length)) == length;
    if (close(file) == 0 && written)
        return true;
    unlink(ownerPath);
    return false;
}

// The holder's room in the lock directory at path (see RoomOf).
static bool RoomName(const char* path, const Owner& self, char* room, size_t size)
{
    return snprintf(room, size, "%s/%s%s.%llu.%ld", path, kRoomPrefix, self.host, self.pidNamespace, self.pid) <
           static_cast<int>(size);
}

// The room is made before the lock stands under its name, or, in place,
// before anyone but a breaker could see the lock without it.
static bool MakeRoom(const char* path, const Owner& self)
{
    char room[PATH_MAX];
    return RoomName(path, self, room, sizeof room) && mkdir(room, 0700) == 0;
}

// path.<host>.<pid namespace>.<pid>: no other live process can use this
// name (IsStoreName knows its shape).
static bool ScratchName(const char* path, const Owner& self, char* scratch)
{
    return snprintf(scratch, PATH_MAX, "%s.%s.%llu.%ld", path, self.host, self.pidNamespace, self.pid) < PATH_MAX;
}

// Removes a lock directory that nobody holds any more, record and all.
// Nothing is ever removed through a symbolic link: one in the directory's
// place (only the scratch and ".gone" names come here) goes itself, one in
// the record's place stays and keeps the directory.
static void RemoveRecord(int directory)
{
    struct stat record;
    if (fstatat(directory, kLockRecordName, &record, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(record.st_mode))
        unlinkat(directory, kLockRecordName, 0);
}

// A listing of the open directory from its start, with a descriptor of its
// own, so that closing it leaves directory open; null when none can be made.
static DIR* ListingOf(int directory)
{
    int listed = dup(directory);
    DIR* listing = listed >= 0 ? fdopendir(listed) : nullptr;
    if (listing == nullptr) {
        if (listed >= 0)
            close(listed);
        return nullptr;
    }
    // The duplicate shares its position with every other listing of it.
    rewinddir(listing);
    return listing;
}

// Removes the regular files in directory whose names begin with prefix
// (every one for an empty prefix).
static void RemoveFiles(int directory, const char* prefix)
{
    DIR* listing = ListingOf(directory);
    if (listing == nullptr)
        return;
    struct stat status;
    for (struct dirent* entry; (entry = readdir(listing)) != nullptr;) {
        if (strncmp(entry->d_name, prefix, strlen(prefix)) == 0 &&
            fstatat(directory, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode))
            unlinkat(directory, entry->d_name, 0);
    }
    closedir(listing);
}

// The holders' rooms inside the lock, with what they left in them: a room
// holds the store's own files only.
static void RemoveRooms(int directory)
{
    DIR* listing = ListingOf(directory);
    if (listing == nullptr)
        return;
    for (struct dirent* entry; (entry = readdir(listing)) != nullptr;) {
        if (strncmp(entry->d_name, kRoomPrefix, sizeof kRoomPrefix - 1) != 0)
            continue;
        int room = openat(directory, entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        if (room < 0)
            continue;
        RemoveFiles(room, "");
        close(room);
        unlinkat(directory, entry->d_name, AT_REMOVEDIR);
    }
    closedir(listing);
}

// What holders killed or fenced off left inside the lock: new contents
// (see CLockedFileStream) and their rooms. Nothing else is removed.
static void RemoveContents(int directory)
{
    RemoveFiles(directory, kNewContentPrefix);
    RemoveRooms(directory);
}

static bool Dismantle(const char* path)
{
    int directory = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    struct stat status;
    if (directory < 0)
        return lstat(path, &status) == 0 && S_ISLNK(status.st_mode) && unlink(path) == 0;
    RemoveContents(directory);
    RemoveRecord(directory);
    close(directory);
    return rmdir(path) == 0;
}

// Moves every holder's room in the lock directory open as directory to a
// name that no holder uses ("held." and an empty host): from then on each
// step of a holder of this lock fails. The rename goes through the
// directory, not through the lock's name, so it can only ever fence the
// holder of the lock that was judged.
static void FenceRooms(int directory)
{
    DIR* listing = ListingOf(directory);
    if (listing == nullptr)
        return;
    char fenced[NAME_MAX + 1];
    for (struct dirent* entry; (entry = readdir(listing)) != nullptr;) {
        const char* rest = entry->d_name + sizeof kRoomPrefix - 1;
        if (strncmp(entry->d_name, kRoomPrefix, sizeof kRoomPrefix - 1) != 0 || rest[0] == '.' ||
            snprintf(fenced, sizeof fenced, "%s.%s", kRoomPrefix, rest) >= static_cast<int>(sizeof fenced))
            continue;
        renameat(directory, entry->d_name, directory, fenced);
    }
    closedir(listing);
}

// Frees the lock's name of the lock directory open as directory, which was
// judged through it: its holder fenced off, then its contents and record
// taken apart through it, record last, and only then the emptied directory
// removed by name. A complete lock is never empty, so when another writer's
// lock stands under the name by then, the removal fails and leaves it be.
static bool Remove(const char* path, int directory)
{
    FenceRooms(directory);
    RemoveContents(directory);
    RemoveRecord(directory);
    return rmdir(path) == 0;
}

// Opens the lock directory at path and takes its advisory lock, which keeps
// breakers and the holder from acting on it at the same time; then checks
// that the name still refers to it. -1 when the name is free (*gone set)
// or someone else has the advisory lock.
static int OpenLocked(const char* path, bool* gone)
{
    *gone = false;
    int directory = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (directory < 0) {
        *gone = errno == ENOENT;
        return -1;
    }
    struct stat opened;
    struct stat named;
    if (flock(directory, LOCK_EX | LOCK_NB) == 0 && fstat(directory, &opened) == 0) {
        // The directory stays allocated while it is open, so a new one at
        // the same name cannot have its inode number.
        if (lstat(path, &named) == 0 && named.st_ino == opened.st_ino && named.st_dev == opened.st_dev)
            return directory;
        *gone = true;
    }
    close(directory);
    return -1;
}

static Finding ByAge(const struct stat& status)
{
    long long age = (static_cast<long long>(time(nullptr)) - status.st_mtime) * 1000;
    return age > CStoreSettings::Current().LeaseMilliseconds() ? kAbandoned : kInUse;
}

// Milliseconds since the last renewal of the record of the lock open as
// directory, by this host's clock; -1 when it cannot be read.
static long long RenewalAge(int directory)
{
    struct stat record;
    if (fstatat(directory, kLockRecordName, &record, AT_SYMLINK_NOFOLLOW) != 0)
        return -1;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    long long age = (static_cast<long long>(now.tv_sec) - record.st_mtim.tv_sec) * 1000 +
                    (now.tv_nsec - record.st_mtim.tv_nsec) / 1000000;
    return age > 0 ? age : 0;
}

static bool Expired(long long renewalAge)
{
    return renewalAge >= 0 && renewalAge > CStoreSettings::Current().LeaseMilliseconds();
}

static bool LeaseExpired(int directory)
{
    return Expired(RenewalAge(directory));
}

// Whether the lock directory open as directory (with its status) may be
// broken, or is this very process's: its owner is a process of this host
// that is gone, or, on any host, its lease ran out (no renewal for
// PELM_LOCK_LEASE by this host's clock: the owner is dead, stopped or cut
// off, and the fence keeps it from committing). A directory without a
// record (owner null) is judged by its age.
static Finding JudgeRecorded(const Owner* owner, long long renewalAge, const struct stat& status, const Owner& self)
{
    if (owner == nullptr)
        return ByAge(status);
    if (SameOwner(*owner, self))
        return kHeldHere;
    if (OwnerGone(*owner, self) || Expired(renewalAge))
        return kAbandoned;
    return kInUse;
}

// JudgeRecorded with the record read through directory.
static Finding Judge(int directory, const struct stat& status, const Owner& self)
{
    Owner owner;
    bool recorded = ReadOwner(directory, &owner);
    return JudgeRecorded(recorded ? &owner : nullptr, recorded ? RenewalAge(directory) : -1, status, self);
}

// Looks at the lock in place and breaks it when its owner is gone. kFreed
// when the name is free again: broken here, or released meanwhile.
static Finding Examine(const char* path, const Owner& self)
{
    bool gone;
    int directory = OpenLocked(path, &gone);
    if (directory < 0)
        return gone ? kFreed : kInUse;
    struct stat status;
    Finding finding = fstat(directory, &status) == 0 ? Judge(directory, status, self) : kInUse;
    if (finding == kAbandoned) {
        finding = Remove(path, directory) ? kFreed : kInUse;
        if (finding == kFreed) {
            CServerStatus::Count(CServerStatus::kLockBroken);
            RaiseNotice("%s: removed a lock that its owner left behind", path);
        }
    }
    close(directory);
    return finding;
}

// A pause of 1 to limit milliseconds, never past the deadline.
static void Pause(long long limit, long long deadline)
{
    static unsigned int seed = 0;
    if (seed == 0)
        seed = static_cast<unsigned int>(getpid()) ^ static_cast<unsigned int>(NowMilliseconds());
    long long pause = 1 + rand_r(&seed) % limit;
    long long left = deadline - NowMilliseconds();
    SleepMilliseconds(static_cast<int>(pause < left ? pause : left));
}

// The process id in name when it is a scratch name of the lock named
// lockName on this host and in this pid namespace (see ScratchName),
// otherwise 0: ids of other namespaces mean nothing here.
static long ScratchOwner(const char* name, const char* lockName, const Owner& self)
{
    char prefix[PATH_MAX];
    int length = snprintf(prefix, sizeof prefix, "%s.%s.%llu.", lockName, self.host, self.pidNamespace);
    if (length >= static_cast<int>(sizeof prefix) || strncmp(name, prefix, static_cast<size_t>(length)) != 0)
        return 0;
    const char* digits = name + length;
    if (digits[0] == '\0' || strspn(digits, "0123456789") != strlen(digits) || strlen(digits) > 9)
        return 0;
    return atol(digits);
}

static bool IsGoneName(const char* name, const char* lockName)
{
    size_t length = strlen(lockName);
    return strncmp(name, lockName, length) == 0 && strcmp(name + length, kGoneSuffix) == 0;
}

// Whether name is a scratch name of the lock named lockName, of any host:
// lockName followed by ".gone" or by ".HOST.NAMESPACE.PID".
static bool IsScratchOf(const char* name, const char* lockName)
{
    size_t length = strlen(lockName);
    if (strncmp(name, lockName, length) != 0 || name[length] != '.')
        return false;
    const char* rest = name + length + 1;
    const char* last = strrchr(rest, '.');
    return strcmp(rest, "gone") == 0 ||
           (last != nullptr && last[1] != '\0' && strspn(last + 1, "0123456789") == strlen(last + 1));
}

// A scratch name whose record (or, without one, the directory itself) has
// not changed for a lease: its writer, of whatever host, is gone or cut
// off, since building a lock and taking one apart take moments.
static bool ScratchExpired(const char* scratch)
{
    int directory = open(scratch, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (directory < 0)
        return false;
    struct stat status;
    bool expired = LeaseExpired(directory) ||
                   (fstat(directory, &status) == 0 && fstatat(directory, kLockRecordName, &status, AT_SYMLINK_NOFOLLOW) != 0 &&
                    (time(nullptr) - status.st_mtime) * 1000LL > CStoreSettings::Current().LeaseMilliseconds());
    close(directory);
    return expired;
}

bool CLockDirectory::SweepIfExpired(const char* scratch)
{
    return ScratchExpired(scratch) && Dismantle(scratch);
}

// Removes what writers killed while they built a lock of path left under
// their scratch names. The name tells whose it was: once that process is
// gone, nobody uses it any more; a name of another host or namespace goes
// once its lease would have run out.
static void SweepScratch(const char* path, const Owner& self)
{
    const char* slash = strrchr(path, '/');
    const char* lockName = slash != nullptr ? slash + 1 : path;
    char directory[PATH_MAX];
    if (!ParentDirectory(path, directory, sizeof directory))
        return;
    DIR* listing = opendir(directory);
    if (listing == nullptr)
        return;
    Owner owner = self;
    char scratch[PATH_MAX];
    for (struct dirent* entry; (entry = readdir(listing)) != nullptr;) {
        if (!IsScratchOf(entry->d_name, lockName) ||
            snprintf(scratch, sizeof scratch, "%s/%s", directory, entry->d_name) >= PATH_MAX)
            continue;
        owner.pid = ScratchOwner(entry->d_name, lockName, self);
        owner.start = 0;
        // Earlier versions moved only locks that nobody held any more to
        // the one name for them.
        if (IsGoneName(entry->d_name, lockName))
            Dismantle(scratch);
        else if (owner.pid > 0 && owner.pid != self.pid && OwnerGone(owner, self))
            Dismantle(scratch);
        else if (owner.pid != self.pid && ScratchExpired(scratch))
            Dismantle(scratch);
    }
    closedir(listing);
}

static dev_t DeviceOf(const char* path);

// What a failed step of a creation (errno) means. On a shared file system a
// lookup may meet another host's rename or removal of the lock halfway: the
// name, or the handle it had, is missing for a moment (ENOENT, ESTALE),
// although the directory that holds the lock is there. That is a race to be
// run again, not a fault; a missing directory is.
static Creation Failed(const char* path)
{
    int error = errno;
    if ((error == ENOENT || error == ESTALE) && DeviceOf(path) != 0)
        return kRaced;
    errno = error;
    return kImpossible;
}

// On file systems whose rename cannot refuse to replace, the lock is made
// in place; a writer killed between the two steps leaves a lock without a
// record, abandoned after a lease.
static Creation CreateInPlace(const char* path, const Owner& self)
{
    if (mkdir(path, 0777) != 0)
        return errno == EEXIST ? kExists : Failed(path);
    // A breaker of an older lock may remove the directory while it is
    // still empty, and another writer make its own there: a record that
    // stands already is that writer's, and is left alone.
    if (!WriteOwner(path, self)) {
        if (errno == EEXIST)
            return kRaced;
        int error = errno;
        rmdir(path);
        errno = error;
        return Failed(path);
    }
    if (MakeRoom(path, self))
        return kCreated;
    int error = errno;
    char ownerPath[PATH_MAX];
    if (OwnerPath(path, ownerPath))
        unlink(ownerPath);
    rmdir(path);
    errno = error;
    return Failed(path);
}

// The device of the directory that holds path; 0 when unknown.
static dev_t DeviceOf(const char* path)
{
    char directory[PATH_MAX];
    if (!ParentDirectory(path, directory, sizeof directory))
        return 0;
    struct stat status;
    return stat(directory, &status) == 0 ? status.st_dev : 0;
}

// A file system whose rename cannot refuse to replace (GlusterFS, for one)
// says so once per process: later attempts make the lock in place at once,
// without a scratch directory made and removed each time.
static dev_t g_noReplaceUnsupported = 0;

static Creation Create(const char* path, const Owner& self)
{
    char scratch[PATH_MAX];
    dev_t device = g_noReplaceUnsupported != 0 ? DeviceOf(path) : 0;
    if ((device != 0 && device == g_noReplaceUnsupported) || !ScratchName(path, self, scratch))
        return CreateInPlace(path, self);
    Dismantle(scratch);
    if (mkdir(scratch, 0777) != 0)
        return Failed(path);
    if (!WriteOwner(scratch, self) || !MakeRoom(scratch, self)) {
        int error = errno;
        Dismantle(scratch);
        errno = error;
        return Failed(path);
    }
    if (renameat2(AT_FDCWD, scratch, AT_FDCWD, path, RENAME_NOREPLACE) == 0)
        return kCreated;
    int error = errno;
    Dismantle(scratch);
    if (error == EEXIST || error == ENOTEMPTY)
        return kExists;
    if (error == EINVAL || error == ENOSYS) {
        g_noReplaceUnsupported = DeviceOf(path);
        return CreateInPlace(path, self);
    }
    errno = error;
    return Failed(path);
}

bool CLockDirectory::Take(const char* path)
{
    bool busy;
    return Take(path, &busy);
}

static void RemoveHeld(const char* path, const Owner& self);

// Puts a lock that was moved to scratch back under path, when the name is
// still free: a rename that never replaces, or, where there is none, an
// empty directory made at path first, which only a complete lock replaces.
static void PutBack(const char* scratch, const char* path)
{
    if (renameat2(AT_FDCWD, scratch, AT_FDCWD, path, RENAME_NOREPLACE) == 0 ||
        (errno != EINVAL && errno != ENOSYS))
        return;
    if (mkdir(path, 0777) == 0 && rename(scratch, path) != 0)
        rmdir(path);
}

// The holder's release of its own lock, open as directory: the lock moves
// away whole under this process's scratch name in one step, so that a kill
// never leaves it half taken apart under its name. Should the lock have
// been broken and the name taken by a fresh lock since the holder looked
// (a holder stopped past its lease), what moved is not the directory
// opened, and it goes back under its name. False when it could not be
// moved.
static bool MoveOwnAway(const char* path, int directory, const Owner& self)
{
    char scratch[PATH_MAX];
    struct stat opened;
    struct stat moved;
    if (!ScratchName(path, self, scratch) || fstat(directory, &opened) != 0)
        return false;
    Dismantle(scratch);
    if (rename(path, scratch) != 0)
        return false;
    if (lstat(scratch, &moved) != 0 || moved.st_ino != opened.st_ino || moved.st_dev != opened.st_dev)
        PutBack(scratch, path);
    else
        Dismantle(scratch);
    return true;
}

// The directory, once this process is first in the host's queue: another
// host's writer, or one that is gone, may still hold it.
static bool TakeDirectory(const char* path, const Owner& self, long long deadline, bool* busy)
{
    long long limit = 1;
    for (;;) {
        Creation creation = Create(path, self);
        if (creation == kCreated) {
            SweepScratch(path, self);
            return true;
        }
        if (creation == kImpossible)
            return false;
        // A race is waited out like a lock in use.
        Finding finding = creation == kExists ? Examine(path, self) : kInUse;
        // Waiting for a lock this process holds would never end well.
        if (finding == kHeldHere)
            return false;
        if (finding == kFreed)
            continue;
        if (NowMilliseconds() >= deadline) {
            CServerStatus::Count(CServerStatus::kLockTimeout);
            *busy = true;
            return false;
        }
        if (limit == 1)
            CServerStatus::Count(CServerStatus::kLockWait);
        Pause(limit, deadline);
        if (limit < kLongestPauseMilliseconds)
            limit *= 2;
    }
}

bool CLockDirectory::Take(const char* path, bool* busy)
{
    return TakeWithin(path, WaitMilliseconds(), busy);
}

bool CLockDirectory::TryTake(const char* path)
{
    bool busy;
    return TakeWithin(path, 0, &busy);
}

// The directory taken, and its lease renewed from now on. A record gone
// before the renewer opens it (the lock was taken apart meanwhile: only a
// breaker that judged this very lock can do that) makes the lock be taken
// again, within the wait.
static bool TakeAndRenew(const char* path, const Owner& self, long long deadline, bool* busy)
{
    for (;;) {
        if (!TakeDirectory(path, self, deadline, busy))
            return false;
        if (CLeaseRenewer::Start(path))
            return true;
        bool movedAway = errno == ENOENT;
        RemoveHeld(path, self);
        if (!movedAway || NowMilliseconds() >= deadline)
            return false;
    }
}

bool CLockDirectory::TakeWithin(const char* path, int milliseconds, bool* busy)
{
    *busy = false;
    Owner self;
    if (!Myself(&self))
        return false;
    long long deadline = NowMilliseconds() + milliseconds;
    // A wait in the queue that runs out still looks at the lock once: a
    // holder of this host that stopped keeps its place in the queue, but
    // not a lock whose lease ran out.
    CHostQueue::EEntry queued = CHostQueue::Enter(path, deadline);
    if (TakeAndRenew(path, self, deadline, busy))
        return true;
    if (queued == CHostQueue::kFirst)
        CHostQueue::Leave(path);
    return false;
}

// The holder waits for a breaker that is looking at the lock: a breaker
// that saw the owner alive must not find the name taken by the next writer
// once it judges the owner gone.
static void RemoveHeld(const char* path, const Owner& self)
{
    long long deadline = NowMilliseconds() + WaitMilliseconds();
    for (;;) {
        bool gone;
        int directory = OpenLocked(path, &gone);
        Owner owner;
        // A lock broken meanwhile may have been taken by the next writer.
        if (directory >= 0 && (!ReadOwner(directory, &owner) || !SameOwner(owner, self))) {
            close(directory);
            return;
        }
        if (directory >= 0) {
            if (!MoveOwnAway(path, directory, self))
                Remove(path, directory);
            close(directory);
            return;
        }
        // Left in place, the lock is broken once this process has ended.
        if (gone || NowMilliseconds() >= deadline)
            return;
        SleepMilliseconds(1);
    }
}

bool CLockDirectory::Inspect(const char* path, SState* state)
{
    int directory = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (directory < 0)
        return false;
    Owner owner;
    Owner self;
    struct stat status;
    bool recorded = ReadOwner(directory, &owner);
    snprintf(state->host, sizeof state->host, "%s", recorded ? owner.host : "");
    state->pid = recorded ? owner.pid : 0;
    state->renewalAge = RenewalAge(directory);
    // The record and its age as read above: on a shared file system every
    // look is a round trip, and readers inspect the locks of every commit
    // in progress that they meet.
    state->breakable = Myself(&self) && fstat(directory, &status) == 0 &&
                       JudgeRecorded(recorded ? &owner : nullptr, state->renewalAge, status, self) == kAbandoned;
    close(directory);
    return true;
}

bool CLockDirectory::Holds(const char* path)
{
    Owner self;
    Owner owner;
    int directory = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    bool held = directory >= 0 && Myself(&self) && ReadOwner(directory, &owner) && SameOwner(owner, self);
    if (directory >= 0)
        close(directory);
    return held;
}

// Only the fields the room's name holds: a commit asks for it at every step.
bool CLockDirectory::RoomOf(const char* path, char* room, size_t size)
{
    Owner self;
    if (gethostname(self.host, sizeof self.host) != 0)
        return false;
    self.host[sizeof self.host - 1] = '\0';
    self.pid = static_cast<long>(getpid());
    self.pidNamespace = ReadPidNamespace();
    return RoomName(path, self, room, size);
}

bool CLockDirectory::OwnerName(char* name, size_t size)
{
    Owner self;
    if (!Myself(&self))
        return false;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return snprintf(name, size, "%s.%llu.%ld.%lld%09ld", self.host, self.pidNamespace, self.pid,
                    static_cast<long long>(now.tv_sec), now.tv_nsec) < static_cast<int>(size);
}

void CLockDirectory::Release(const char* path)
{
    CLeaseRenewer::Stop(path);
    Owner self;
    if (Myself(&self))
        RemoveHeld(path, self);
    CHostQueue::Leave(path);
}
