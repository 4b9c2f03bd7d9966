/*
 * Keeps the owner records of held locks fresh by resetting their times from a periodic timer.
 * Start opens a lock's record, links an entry into the chain and arms the timer for the process's
 * first lock; OnTimer then walks the chain and renews through the open descriptors. Stop unlinks
 * the entry and turns the timer off after the last one. The chain and the timer's state are shared
 * between threads and touched only under g_mutex.
 */
#include "store/CLeaseRenewer.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "store/CStoreSettings.h"

// The locks renewed: a short chain, changed by the request's thread and
// walked by the timer's, under g_mutex. A child process inherits the chain
// but no timer; its entries are its parent's.
struct Renewed {
    pid_t process;
    char* lockPath;
    int record;
    Renewed* next;
};

static pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
static Renewed* g_renewed = nullptr;
static timer_t g_timer;
static pid_t g_timerOf = 0;

bool CLeaseRenewer::RenewNow(int recordFile)
{
    struct timespec now[2];
    clock_gettime(CLOCK_REALTIME, &now[0]);
    // The holder's own time is passed explicitly, since a null argument could let a file server
    // apply its clock.
    now[1] = now[0];
    return futimens(recordFile, now) == 0;
}

static void OnTimer(union sigval)
{
    pthread_mutex_lock(&g_mutex);
    for (Renewed* lock = g_renewed; lock != nullptr; lock = lock->next) {
        if (lock->process == getpid())
            CLeaseRenewer::RenewNow(lock->record);
    }
    pthread_mutex_unlock(&g_mutex);
}

// A third of the lease, less a little: three renewals fall into every lease.
static bool Arm()
{
    // After a fork the id differs, so the child creates a timer of its own.
    if (g_timerOf != getpid()) {
        struct sigevent event = {};
        event.sigev_notify = SIGEV_THREAD;
        event.sigev_notify_function = OnTimer;
        if (timer_create(CLOCK_MONOTONIC, &event, &g_timer) != 0)
            return false;
        g_timerOf = getpid();
    }
    // A lease of 30000 ms gives 9950 ms, set below as 9 s and 950000000 ns; leases under 450 ms
    // end at the floor of 100.
    long long period = CStoreSettings::Current().LeaseMilliseconds() / 3 - 50;
    if (period < 100)
        period = 100;
    struct itimerspec setting = {};
    setting.it_value.tv_sec = static_cast<time_t>(period / 1000);
    setting.it_value.tv_nsec = static_cast<long>(period % 1000) * 1000000L;
    setting.it_interval = setting.it_value;
    return timer_settime(g_timer, 0, &setting, nullptr) == 0;
}

static bool AnyOfThisProcess()
{
    for (Renewed* lock = g_renewed; lock != nullptr; lock = lock->next) {
        if (lock->process == getpid())
            return true;
    }
    return false;
}

bool CLeaseRenewer::Start(const char* lockPath)
{
    char recordPath[PATH_MAX];
    if (snprintf(recordPath, sizeof recordPath, "%s/owner", lockPath) >= static_cast<int>(sizeof recordPath))
        return false;
    Renewed* lock = static_cast<Renewed*>(calloc(1, sizeof *lock));
    if (lock == nullptr)
        return false;
    lock->lockPath = strdup(lockPath);
    // The descriptor stays bound to this record, so renewals never reach a later lock's record
    // under the same path. TakeAndRenew reads errno after a failure: ENOENT makes it take the lock
    // again.
    lock->record = lock->lockPath != nullptr ? open(recordPath, O_RDONLY | O_CLOEXEC | O_NOFOLLOW) : -1;
    if (lock->record < 0) {
        free(lock->lockPath);
        free(lock);
        return false;
    }
    lock->process = getpid();
    pthread_mutex_lock(&g_mutex);
    // Asked before linking, or the new entry would count itself and the timer would never be
    // armed.
    bool first = !AnyOfThisProcess();
    lock->next = g_renewed;
    g_renewed = lock;
    bool armed = !first || Arm();
    pthread_mutex_unlock(&g_mutex);
    return armed;
}

void CLeaseRenewer::Stop(const char* lockPath)
{
    pthread_mutex_lock(&g_mutex);
    for (Renewed** link = &g_renewed; *link != nullptr; link = &(*link)->next) {
        Renewed* lock = *link;
        if (lock->process != getpid() || strcmp(lock->lockPath, lockPath) != 0)
            continue;
        *link = lock->next;
        // Closed under the mutex, so OnTimer cannot renew through a descriptor number already
        // reused.
        close(lock->record);
        free(lock->lockPath);
        free(lock);
        break;
    }
    if (!AnyOfThisProcess() && g_timerOf == getpid()) {
        struct itimerspec off = {};
        timer_settime(g_timer, 0, &off, nullptr);
    }
    pthread_mutex_unlock(&g_mutex);
}
