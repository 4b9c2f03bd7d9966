#include "store/CHostQueue.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "base/ParentDirectory.h"
#include "store/CStoreSettings.h"

enum {
    // After the deadline's signal the wait is interrupted again this often,
    // in case the first one came before the process blocked.
    kRepeatMilliseconds = 20
};

// The queues this process is first in: a short chain, one entry per lock
// held (or being taken). A child process inherits the chain but not the
// places: the kernel lock belongs to the descriptor its parent opened.
struct Entry {
    pid_t process;
    char* lockPath;
    char name[128];
    int file;
    int depth;
    Entry* next;
};

static Entry* g_entries = nullptr;

static int WaitSignal()
{
    return SIGRTMAX - 1;
}

static long long NowMilliseconds()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

static bool Owns(const Entry* entry, const char* lockPath)
{
    return entry->process == getpid() && strcmp(entry->lockPath, lockPath) == 0;
}

static Entry* Find(const char* lockPath)
{
    for (Entry* entry = g_entries; entry != nullptr; entry = entry->next) {
        if (Owns(entry, lockPath))
            return entry;
    }
    return nullptr;
}

// 64-bit FNV-1a: names of any length make a queue name of fixed length.
static unsigned long long HashName(const char* name)
{
    unsigned long long hash = 14695981039346656037ull;
    for (const unsigned char* at = reinterpret_cast<const unsigned char*>(name); *at != '\0'; at++)
        hash = (hash ^ *at) * 1099511628211ull;
    return hash;
}

// The queue file's name: device and inode of the lock's directory, and the
// hash of the lock's name. False when the directory cannot be examined.
static bool QueueName(const char* lockPath, char* name, size_t size)
{
    char directory[PATH_MAX];
    struct stat status;
    if (!ParentDirectory(lockPath, directory, sizeof directory) || stat(directory, &status) != 0)
        return false;
    const char* slash = strrchr(lockPath, '/');
    const char* lockName = slash != nullptr ? slash + 1 : lockPath;
    return snprintf(name, size, "%llx-%llx-%016llx.queue", static_cast<unsigned long long>(status.st_dev),
                    static_cast<unsigned long long>(status.st_ino), HashName(lockName)) < static_cast<int>(size);
}

// The run directory is made on first use, open to every user like /tmp:
// servers of several users on one host share it, and its files hold nothing.
static int OpenRunDir()
{
    const char* runDir = CStoreSettings::Current().RunDir();
    if (mkdir(runDir, 01777) == 0)
        chmod(runDir, 01777);
    return open(runDir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// A kernel lock needs no write permission: a file of another user serves
// as well, read only.
static int OpenQueueFile(int directory, const char* name)
{
    return openat(directory, name, O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
}

// Whether the locked file is still the one under its name: the last of a
// queue removes the name before it lets go, and whoever got the lock of the
// removed file must queue on the new one.
static bool StillNamed(int directory, const char* name, int file)
{
    struct stat opened;
    struct stat named;
    return fstat(file, &opened) == 0 && fstatat(directory, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           opened.st_ino == named.st_ino && opened.st_dev == named.st_dev;
}

static void OnWaitSignal(int) {}

// The handler, and the signal blocked except while a wait blocks.
static bool PrepareSignal()
{
    static bool prepared = false;
    if (prepared)
        return true;
    struct sigaction action = {};
    action.sa_handler = OnWaitSignal;
    sigemptyset(&action.sa_mask);
    // Without SA_RESTART: the signal is there to end the wait.
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, WaitSignal());
    if (sigaction(WaitSignal(), &action, nullptr) != 0 || sigprocmask(SIG_BLOCK, &blocked, nullptr) != 0)
        return false;
    prepared = true;
    return true;
}

// The timer that sends the signal to this thread; made again in a child
// process, which does not inherit it.
static bool Timer(timer_t* timer)
{
    static timer_t made;
    static pid_t madeBy = 0;
    if (madeBy == getpid()) {
        *timer = made;
        return true;
    }
    struct sigevent event = {};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = WaitSignal();
    event._sigev_un._tid = static_cast<pid_t>(syscall(SYS_gettid));
    if (timer_create(CLOCK_MONOTONIC, &event, &made) != 0)
        return false;
    madeBy = getpid();
    *timer = made;
    return true;
}

static void Arm(timer_t timer, long long milliseconds)
{
    struct itimerspec setting = {};
    setting.it_value.tv_sec = static_cast<time_t>(milliseconds / 1000);
    setting.it_value.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    setting.it_interval.tv_nsec = kRepeatMilliseconds * 1000000L;
    timer_settime(timer, 0, &setting, nullptr);
}

// Takes the signal that came after the wait ended, so that it never
// interrupts anything else.
static void Disarm(timer_t timer)
{
    struct itimerspec off = {};
    timer_settime(timer, 0, &off, nullptr);
    sigset_t waited;
    sigemptyset(&waited);
    sigaddset(&waited, WaitSignal());
    struct timespec none = {0, 0};
    while (sigtimedwait(&waited, nullptr, &none) > 0) {
    }
}

// 1 when locked, 0 when the deadline passed, -1 when it cannot be waited
// for.
static int LockUntil(int file, long long deadline)
{
    if (flock(file, LOCK_EX | LOCK_NB) == 0)
        return 1;
    if (errno != EWOULDBLOCK)
        return -1;
    timer_t timer;
    if (!PrepareSignal() || !Timer(&timer))
        return -1;
    sigset_t waited;
    sigemptyset(&waited);
    sigaddset(&waited, WaitSignal());
    for (;;) {
        long long left = deadline - NowMilliseconds();
        if (left <= 0)
            return flock(file, LOCK_EX | LOCK_NB) == 0 ? 1 : 0;
        Arm(timer, left);
        sigprocmask(SIG_UNBLOCK, &waited, nullptr);
        int locked = flock(file, LOCK_EX);
        int error = errno;
        sigprocmask(SIG_BLOCK, &waited, nullptr);
        Disarm(timer);
        if (locked == 0)
            return 1;
        if (error != EINTR)
            return -1;
    }
}

// The lock of the queue file called name, or -1 with *entry set to what
// failed.
static int JoinQueue(const char* name, long long deadline, CHostQueue::EEntry* entry)
{
    int directory = OpenRunDir();
    *entry = CHostQueue::kNoQueue;
    if (directory < 0)
        return -1;
    for (;;) {
        int file = OpenQueueFile(directory, name);
        int locked = file >= 0 ? LockUntil(file, deadline) : -1;
        if (locked == 1 && StillNamed(directory, name, file)) {
            close(directory);
            return file;
        }
        if (file >= 0)
            close(file);
        if (locked != 1) {
            *entry = locked == 0 ? CHostQueue::kTimedOut : CHostQueue::kNoQueue;
            close(directory);
            return -1;
        }
    }
}

CHostQueue::EEntry CHostQueue::Enter(const char* lockPath, long long deadline)
{
    Entry* entry = Find(lockPath);
    if (entry != nullptr) {
        entry->depth++;
        return kFirst;
    }
    entry = static_cast<Entry*>(calloc(1, sizeof *entry));
    if (entry == nullptr)
        return kNoQueue;
    entry->lockPath = strdup(lockPath);
    EEntry result = kNoQueue;
    entry->file = entry->lockPath != nullptr && QueueName(lockPath, entry->name, sizeof entry->name)
                      ? JoinQueue(entry->name, deadline, &result)
                      : -1;
    if (entry->file < 0) {
        free(entry->lockPath);
        free(entry);
        return result;
    }
    entry->process = getpid();
    entry->depth = 1;
    entry->next = g_entries;
    g_entries = entry;
    return kFirst;
}

void CHostQueue::Leave(const char* lockPath)
{
    for (Entry** link = &g_entries; *link != nullptr; link = &(*link)->next) {
        Entry* entry = *link;
        if (!Owns(entry, lockPath))
            continue;
        if (--entry->depth > 0)
            return;
        *link = entry->next;
        // The name goes while the lock is held (see StillNamed), so that
        // the run directory keeps no file of a queue nobody is in; closing
        // the only descriptor ends the kernel lock.
        int directory = OpenRunDir();
        if (directory >= 0) {
            unlinkat(directory, entry->name, 0);
            close(directory);
        }
        close(entry->file);
        free(entry->lockPath);
        free(entry);
        return;
    }
}
