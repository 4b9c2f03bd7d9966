#include "store/CCommitJournal.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "base/ParentDirectory.h"
#include "errors/CErrorReporter.h"
#include "server/CServerStatus.h"
#include "store/PathWithSuffix.h"
#include "store/StoreNames.h"
#include "store/CLockDirectory.h"

// A record names at most this many bytes of paths.
enum { kLongestRecord = 1 << 20 };

static const char kMagic[] = "pelm-commit ";

static void RaiseFileError(const char* path, const char* step, int error)
{
    RaiseErrorDetail(kErrSaveFailed, "%s: %s failed: %s", path, step, strerror(error));
}

bool SyncDirectoryOf(const char* path)
{
    char directory[PATH_MAX];
    if (!ParentDirectory(path, directory, sizeof directory))
        return false;
    int descriptor = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    bool synced = fsync(descriptor) == 0;
    close(descriptor);
    return synced;
}

// The record beside path into a new buffer (*data, *length). 1 when read,
// 0 when there is none, -1 when it cannot be read.
static int ReadRecordBeside(const char* path, char** data, int* length)
{
    char* name = PathWithSuffix(path, kCommitSuffix);
    if (name == nullptr)
        return -1;
    int file = open(name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    free(name);
    if (file < 0)
        return errno == ENOENT ? 0 : -1;
    char* buffer = static_cast<char*>(malloc(kLongestRecord));
    ssize_t total = 0;
    while (buffer != nullptr && total < kLongestRecord) {
        ssize_t got = read(file, buffer + total, static_cast<size_t>(kLongestRecord - total));
        if (got <= 0) {
            if (got == 0)
                break;
            free(buffer);
            buffer = nullptr;
        } else {
            total += got;
        }
    }
    close(file);
    if (buffer == nullptr)
        return -1;
    *data = buffer;
    *length = static_cast<int>(total);
    return 1;
}

// Whether the record beside path is exactly record: the same commit.
static bool HasRecord(const char* path, const char* record, int length)
{
    char* data = nullptr;
    int dataLength = 0;
    if (ReadRecordBeside(path, &data, &dataLength) != 1)
        return false;
    bool same = dataLength == length && memcmp(data, record, static_cast<size_t>(length)) == 0;
    free(data);
    return same;
}

// The paths a record names, pointers into it (at most limit); 0 when it is
// not a whole record, as when its writer died while writing it.
static int ParseRecord(char* data, int length, char** paths, int limit)
{
    int magic = static_cast<int>(sizeof kMagic - 1);
    if (length < magic || memcmp(data, kMagic, static_cast<size_t>(magic)) != 0 || data[length - 1] != '\0')
        return 0;
    char* end = data + length;
    char* cursor = static_cast<char*>(memchr(data, '\n', static_cast<size_t>(length)));
    int count = 0;
    for (cursor = cursor != nullptr ? cursor + 1 : end; cursor < end && count < limit; count++) {
        paths[count] = cursor;
        cursor += strlen(cursor) + 1;
    }
    return cursor == end && count >= 2 ? count : 0;
}

// Every step a holder takes on the stored files goes through its room in
// the file's lock (CLockDirectory::RoomOf): what it puts beside a file is
// made there and moved out, what it removes is moved there first. Once a
// breaker has moved the lock away, the room's name leads nowhere and the
// step fails with ENOENT, changing nothing: a fenced holder leaves exactly
// what a holder killed at that moment would, and the breaker, which holds
// the lock now, recovers from that.
enum ECommitStep : int {
    kStepDone,
    // What the step would move was not there.
    kStepMissing,
    // The lock was broken: the step did nothing.
    kStepFenced,
    // Any other failure; errno tells it.
    kStepFailed
};

static bool Done(ECommitStep step)
{
    return step == kStepDone || step == kStepMissing;
}

// This process's room in the lock of path, into room (PATH_MAX bytes).
static bool RoomOfFile(const char* path, char* room)
{
    char lock[PATH_MAX];
    return snprintf(lock, sizeof lock, "%s%s", path, kLockSuffix) < static_cast<int>(sizeof lock) &&
           CLockDirectory::RoomOf(lock, room, PATH_MAX);
}

static bool InRoom(const char* path, const char* leaf, char* name)
{
    char room[PATH_MAX];
    return RoomOfFile(path, room) && snprintf(name, PATH_MAX, "%s/%s", room, leaf) < PATH_MAX;
}

// What a step on path that failed with error means; errno keeps error.
static ECommitStep Outcome(const char* path, int error)
{
    char room[PATH_MAX];
    struct stat status;
    if (error == ENOENT && RoomOfFile(path, room) && lstat(room, &status) != 0) {
        errno = error;
        return kStepFenced;
    }
    errno = error;
    return error == ENOENT ? kStepMissing : kStepFailed;
}

static void RaiseBroken(const char* path)
{
    RaiseErrorDetail(kErrSaveFailed, "%s: the lock was broken: its lease ran out", path);
}

// Raises what a step that did not succeed met, fenced or failed.
static void RaiseStep(const char* path, const char* step, ECommitStep outcome, int error)
{
    if (outcome == kStepFenced)
        RaiseBroken(path);
    else
        RaiseFileError(path, step, error);
}

// Removes path + suffix by moving it into the room first.
static ECommitStep PutAway(const char* path, const char* suffix, const char* leaf)
{
    char* name = PathWithSuffix(path, suffix);
    char spent[PATH_MAX];
    if (name == nullptr || !InRoom(path, leaf, spent)) {
        free(name);
        errno = ENOMEM;
        return kStepFailed;
    }
    ECommitStep step = rename(name, spent) == 0 ? kStepDone : Outcome(path, errno);
    free(name);
    if (step == kStepDone)
        unlink(spent);
    return step;
}

// Puts the old content of path back (a no-op when its temporary file was
// never renamed: the link and the file are then the same file) and removes
// what the commit put beside it, its record last. The old content goes
// back through the room as a second link, so that until the file holds it
// again, the link beside the file still does.
static ECommitStep Restore(const char* path)
{
    char* old = PathWithSuffix(path, kOldSuffix);
    char back[PATH_MAX];
    if (old == nullptr || !InRoom(path, "back", back)) {
        free(old);
        RAISE_OUT_OF_MEMORY();
        return kStepFailed;
    }
    unlink(back);
    ECommitStep step = link(old, back) == 0 ? kStepDone : Outcome(path, errno);
    free(old);
    if (step == kStepDone && rename(back, path) != 0)
        step = Outcome(path, errno);
    // Both names were links to the same file: the rename left it there.
    unlink(back);
    if (step == kStepMissing)
        step = kStepDone;
    if (step == kStepDone)
        step = PutAway(path, kOldSuffix, "spent.old");
    if (!Done(step)) {
        RaiseStep(path, "restoring the old content", step, errno);
        return step;
    }
    if (!SyncDirectoryOf(path)) {
        RaiseFileError(path, "syncing the directory", errno);
        return kStepFailed;
    }
    return PutAway(path, kCommitSuffix, "spent.commit");
}

// After the decision: only the old content's link and the record remain.
static ECommitStep Tidy(const char* path)
{
    ECommitStep step = PutAway(path, kOldSuffix, "spent.old");
    return Done(step) ? PutAway(path, kCommitSuffix, "spent.commit") : step;
}

CCommitJournal::CCommitJournal()
    : paths_(nullptr), temporaries_(nullptr), count_(0), record_(nullptr), recordLength_(0)
{
}

CCommitJournal::~CCommitJournal()
{
    for (int i = 0; i < count_; i++) {
        free(paths_[i]);
        free(temporaries_[i]);
    }
    free(paths_);
    free(temporaries_);
    free(record_);
}

bool CCommitJournal::Add(const char* path, const char* temporary)
{
    size_t size = sizeof(char*) * static_cast<size_t>(count_ + 1);
    char** paths = static_cast<char**>(realloc(paths_, size));
    if (paths == nullptr)
        return false;
    paths_ = paths;
    char** temporaries = static_cast<char**>(realloc(temporaries_, size));
    if (temporaries == nullptr)
        return false;
    temporaries_ = temporaries;
    paths_[count_] = strdup(path);
    temporaries_[count_] = strdup(temporary);
    if (paths_[count_] == nullptr || temporaries_[count_] == nullptr) {
        free(paths_[count_]);
        free(temporaries_[count_]);
        return false;
    }
    count_++;
    return true;
}

// The record: who commits (so that two commits never have equal records)
// and the paths, each ended by a NUL byte.
static char* BuildRecord(char* const* paths, int count, int* length)
{
    static unsigned long serial = 0;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    char head[512];
    int headLength = snprintf(head, sizeof head, "%s%s.%ld.%lld.%ld.%lu\n", kMagic, host, static_cast<long>(getpid()),
                              static_cast<long long>(now.tv_sec), now.tv_nsec, ++serial);
    if (headLength <= 0 || headLength >= static_cast<int>(sizeof head))
        return nullptr;
    size_t total = static_cast<size_t>(headLength);
    for (int i = 0; i < count; i++)
        total += strlen(paths[i]) + 1;
    if (total > kLongestRecord)
        return nullptr;
    char* record = static_cast<char*>(malloc(total));
    if (record == nullptr)
        return nullptr;
    memcpy(record, head, static_cast<size_t>(headLength));
    size_t at = static_cast<size_t>(headLength);
    for (int i = 0; i < count; i++) {
        size_t size = strlen(paths[i]) + 1;
        memcpy(record + at, paths[i], size);
        at += size;
    }
    *length = static_cast<int>(total);
    return record;
}

// The record is written whole in the room, synced, and moved beside path:
// a reader never finds it half written.
static ECommitStep WriteRecordBeside(const char* path, const char* record, int length)
{
    char written[PATH_MAX];
    char* name = PathWithSuffix(path, kCommitSuffix);
    if (name == nullptr || !InRoom(path, "commit", written)) {
        free(name);
        RAISE_OUT_OF_MEMORY();
        return kStepFailed;
    }
    unlink(written);
    int file = open(written, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    ECommitStep step = file >= 0 ? kStepDone : Outcome(path, errno);
    if (step == kStepDone) {
        bool whole = write(file, record, static_cast<size_t>(length)) == length;
        int error = whole ? 0 : EIO;
        if (!whole || fsync(file) != 0) {
            error = error != 0 ? error : errno;
            step = kStepFailed;
        }
        if (close(file) != 0 && step == kStepDone) {
            error = errno;
            step = kStepFailed;
        }
        errno = error;
    }
    if (step == kStepDone && rename(written, name) != 0)
        step = Outcome(path, errno);
    free(name);
    if (step == kStepMissing)
        step = kStepFenced;
    if (step != kStepDone) {
        RaiseStep(path, "writing the commit record", step, errno);
        unlink(written);
    }
    return step;
}

ECommitStep CCommitJournal::WriteRecords()
{
    record_ = BuildRecord(paths_, count_, &recordLength_);
    if (record_ == nullptr) {
        RAISE_OUT_OF_MEMORY();
        return kStepFailed;
    }
    for (int i = 0; i < count_; i++) {
        ECommitStep step = WriteRecordBeside(paths_[i], record_, recordLength_);
        if (step != kStepDone)
            return step;
    }
    for (int i = 0; i < count_; i++) {
        if (!SyncDirectoryOf(paths_[i])) {
            RaiseFileError(paths_[i], "syncing the directory", errno);
            return kStepFailed;
        }
    }
    return kStepDone;
}

// A second link to the old content, made in the room and moved beside path.
static ECommitStep KeepOld(const char* path)
{
    char kept[PATH_MAX];
    char* old = PathWithSuffix(path, kOldSuffix);
    if (old == nullptr || !InRoom(path, "old", kept)) {
        free(old);
        RAISE_OUT_OF_MEMORY();
        return kStepFailed;
    }
    unlink(kept);
    ECommitStep step = link(path, kept) == 0 ? kStepDone : Outcome(path, errno);
    if (step == kStepDone && rename(kept, old) != 0)
        step = Outcome(path, errno);
    free(old);
    if (step == kStepMissing)
        step = kStepFenced;
    if (step != kStepDone) {
        RaiseStep(path, "keeping the old content", step, errno);
        unlink(kept);
    }
    return step;
}

// The links to the old contents, then the records: everything an undo
// needs is durable before the first rename.
ECommitStep CCommitJournal::Prepare()
{
    for (int i = 0; i < count_; i++) {
        ECommitStep step = KeepOld(paths_[i]);
        if (step != kStepDone)
            return step;
    }
    return WriteRecords();
}

// Puts back the old content of the first renamed files, the first file
// last. Stops at a file that cannot be put back, and at the fence: the
// records left tell the next writer or reader, or the breaker, the rest.
void CCommitJournal::Undo(int renamed)
{
    for (int i = count_ - 1; i >= 0; i--) {
        ECommitStep step = i < renamed ? Restore(paths_[i]) : Tidy(paths_[i]);
        if (step == kStepFenced) {
            RaiseBroken(paths_[i]);
            return;
        }
        if (!Done(step))
            return;
    }
}

// Decided already: a fence here leaves the rest of the tidying to the
// breaker, and the commit stands.
void CCommitJournal::Forget()
{
    for (int i = 0; i < count_; i++) {
        if (Tidy(paths_[i]) == kStepFenced)
            return;
    }
}

// Whether this process still holds the lock of every file: one whose lease
// ran out may have been broken, and its breaker now owns the recovery.
bool CCommitJournal::HoldsAll() const
{
    for (int i = 0; i < count_; i++) {
        char* lock = PathWithSuffix(paths_[i], kLockSuffix);
        bool held = lock != nullptr && CLockDirectory::Holds(lock);
        free(lock);
        if (!held) {
            RaiseBroken(paths_[i]);
            return false;
        }
    }
    return true;
}

// A step that meets the fence stops the holder where it is: it touches
// nothing more, and its records tell the breaker, which holds the locks
// now, how to put every file back.
bool CCommitJournal::Commit()
{
    if (!HoldsAll())
        return false;
    ECommitStep prepared = Prepare();
    if (prepared != kStepDone) {
        if (prepared != kStepFenced)
            Undo(0);
        return false;
    }
    for (int i = 0; i < count_; i++) {
        if (rename(temporaries_[i], paths_[i]) != 0) {
            int error = errno;
            ECommitStep step = Outcome(paths_[i], error);
            RaiseStep(paths_[i], "rename", step == kStepMissing ? kStepFailed : step, error);
            if (step != kStepFenced)
                Undo(i);
            return false;
        }
    }
    for (int i = 0; i < count_; i++) {
        if (!SyncDirectoryOf(paths_[i])) {
            RaiseFileError(paths_[i], "syncing the directory", errno);
            Undo(count_);
            return false;
        }
    }
    ECommitStep decided = PutAway(paths_[0], kCommitSuffix, "spent.commit");
    if (!Done(decided)) {
        RaiseStep(paths_[0], "removing the commit record", decided, errno);
        if (decided != kStepFenced)
            Undo(count_);
        return false;
    }
    // Decided: a crash from here on finds whole new contents either way.
    SyncDirectoryOf(paths_[0]);
    Forget();
    return true;
}

static void ReleaseAll(char** locks, int count)
{
    for (int i = 0; i < count; i++) {
        if (locks[i] == nullptr)
            continue;
        CLockDirectory::Release(locks[i]);
        free(locks[i]);
    }
    free(locks);
}

// Takes the locks of the files of the record that still carry it, except
// path's, which the caller holds; a writer waits for each, a reader takes
// only what is free at once. Null when one of them is not free.
static char** LockOthers(const char* path, char** paths, int count, const char* record, int length, bool wait)
{
    char** locks = static_cast<char**>(calloc(static_cast<size_t>(count), sizeof(char*)));
    if (locks == nullptr)
        return nullptr;
    for (int i = 0; i < count; i++) {
        if (strcmp(paths[i], path) == 0 || !HasRecord(paths[i], record, length))
            continue;
        char* lock = PathWithSuffix(paths[i], kLockSuffix);
        if (lock == nullptr || !(wait ? CLockDirectory::Take(lock) : CLockDirectory::TryTake(lock))) {
            free(lock);
            ReleaseAll(locks, count);
            return nullptr;
        }
        locks[i] = lock;
    }
    return locks;
}

// A file without this record took no part in the commit's renames: they
// start only once every record is written.
static bool Resolve(char** paths, int count, const char* record, int length)
{
    bool decided = !HasRecord(paths[0], record, length);
    for (int i = count - 1; i >= 0; i--) {
        if (!HasRecord(paths[i], record, length))
            continue;
        ECommitStep step = decided ? Tidy(paths[i]) : Restore(paths[i]);
        if (step == kStepFenced)
            RaiseBroken(paths[i]);
        if (!Done(step))
            return false;
    }
    return true;
}

// Without a record, a link to the old content is what a committer killed
// before it wrote its records left: of no use to anyone.
static bool RemoveStaleOld(const char* path)
{
    char* old = PathWithSuffix(path, kOldSuffix);
    struct stat status;
    bool none = old != nullptr && lstat(old, &status) != 0 && errno == ENOENT;
    free(old);
    if (none)
        return true;
    ECommitStep step = PutAway(path, kOldSuffix, "spent.old");
    if (step == kStepFenced)
        RaiseBroken(path);
    return Done(step);
}

// Recover, by a writer (wait) or a reader, who takes only the locks of
// the set that are free at once.
static bool RecoverSet(const char* path, bool wait)
{
    char* data = nullptr;
    int length = 0;
    int found = ReadRecordBeside(path, &data, &length);
    if (found <= 0)
        return found == 0 && RemoveStaleOld(path);
    enum { kMostFiles = 4096 };
    char** paths = static_cast<char**>(malloc(sizeof(char*) * kMostFiles));
    int count = paths != nullptr ? ParseRecord(data, length, paths, kMostFiles) : -1;
    bool named = false;
    for (int i = 0; i < count; i++)
        named = named || strcmp(paths[i], path) == 0;
    bool recovered = false;
    if (count == 0 || (count > 0 && !named)) {
        // Torn while it was written, before any rename: only the link to
        // the old content and the torn record are left.
        recovered = Done(Tidy(path));
    } else if (count > 0) {
        char** locks = LockOthers(path, paths, count, data, length, wait);
        recovered = locks != nullptr && Resolve(paths, count, data, length);
        if (locks != nullptr)
            ReleaseAll(locks, count);
    }
    if (recovered)
        CServerStatus::Count(CServerStatus::kCommitRecovered);
    free(paths);
    free(data);
    if (recovered)
        RaiseNotice("%s: finished a change that an interrupted writer left", path);
    return recovered;
}

bool CCommitJournal::Recover(const char* path)
{
    return RecoverSet(path, true);
}

// Whether a record may lie beside path: one beside it, or a link whose
// target must be looked at. Two cheap looks for the files of every read.
static bool MayHaveRecord(const char* path)
{
    struct stat status;
    if (lstat(path, &status) != 0 || S_ISLNK(status.st_mode))
        return true;
    char* record = PathWithSuffix(path, kCommitSuffix);
    bool found = record == nullptr || lstat(record, &status) == 0 || errno != ENOENT;
    free(record);
    return found;
}

// What a reader of a file with a commit record beside it does.
enum EReading {
    // Read the file itself: the commit passed its commit point, or has not
    // renamed anything yet.
    kReadFile,
    // Read the old content: the commit runs and has not reached its point.
    kReadOld,
    // The commit's writer is gone or its lease ran out: recover first.
    kRecover
};

// What the record beside path (data) alone tells a reader: the old content
// before the commit point, the file after it. Only the first path matters;
// a record still being written has none whole, and no rename has happened
// yet. When path is the first, its record was just read: one look less, on
// a shared file system each a round trip.
static EReading ByCommitPoint(const char* path, const char* data, int length)
{
    if (length < static_cast<int>(sizeof kMagic) || memcmp(data, kMagic, sizeof kMagic - 1) != 0 ||
        data[length - 1] != '\0')
        return kReadFile;
    const char* newline = static_cast<const char*>(memchr(data, '\n', static_cast<size_t>(length)));
    if (newline == nullptr || newline + 1 >= data + length)
        return kReadFile;
    const char* first = newline + 1;
    return strcmp(first, path) == 0 || HasRecord(first, data, length) ? kReadOld : kReadFile;
}

static EReading JudgeRecord(const char* path, const char* data, int length)
{
    char* lock = PathWithSuffix(path, kLockSuffix);
    CLockDirectory::SState state;
    bool live = lock != nullptr && CLockDirectory::Inspect(lock, &state) && !state.breakable;
    free(lock);
    return live ? ByCommitPoint(path, data, length) : kRecover;
}

// Under the file's lock, as a writer would: the lock is broken when it may
// be, and the commit is finished or undone. A reader never waits for a
// lock, neither the file's nor those of the other files of the commit:
// when another process holds one of them, that one recovers (false).
// Waiting there would let two recoverers that began at different files of
// one commit hold one lock each and wait for the other's.
static bool RecoverForReading(const char* path)
{
    char* lock = PathWithSuffix(path, kLockSuffix);
    bool recovered = lock != nullptr && CLockDirectory::TryTake(lock);
    if (recovered) {
        recovered = RecoverSet(path, false);
        CLockDirectory::Release(lock);
    }
    free(lock);
    return recovered;
}

enum { kReadLooks = 8 };

static bool ChooseResolved(const char* path, SReadChoice* choice)
{
    for (int look = 0; look < kReadLooks; look++) {
        char* data = nullptr;
        int length = 0;
        int found = ReadRecordBeside(path, &data, &length);
        if (found <= 0)
            return found == 0;
        choice->commitRecord = true;
        EReading reading = JudgeRecord(path, data, length);
        bool recovered = reading == kRecover && RecoverForReading(path);
        // Until the one that holds a lock of the set has recovered it, or
        // when this reader's own recovery stopped halfway (another host's
        // breaker took the locks over, say), the record tells what to read,
        // as while the lease ran: an undo handles the first file last.
        if (reading == kRecover && !recovered)
            reading = ByCommitPoint(path, data, length);
        free(data);
        if (reading == kRecover)
            return true;
        if (reading == kReadFile)
            return true;
        char* old = PathWithSuffix(path, kOldSuffix);
        struct stat status;
        if (old != nullptr && lstat(old, &status) == 0) {
            choice->open = old;
            return true;
        }
        // Gone meanwhile: the commit is being tidied or undone. Its record
        // tells which once more.
        free(old);
    }
    // The old content was gone at every look while the record said the
    // commit point was still ahead: the commit is being undone, and the
    // file holds its old content again. Should the commit have passed its
    // point meanwhile after all, the check of the read log before the
    // answer serves the request again.
    return true;
}

bool CCommitJournal::ChooseRead(const char* path, SReadChoice* choice)
{
    choice->open = nullptr;
    choice->commitRecord = false;
    if (!MayHaveRecord(path))
        return true;
    char* resolved = realpath(path, nullptr);
    if (resolved == nullptr)
        return true;
    bool chosen = ChooseResolved(resolved, choice);
    free(resolved);
    return chosen;
}
