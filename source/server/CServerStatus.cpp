/*
 * Keeps request and event counts in a shared memory block, reached through one process-wide
 * pointer. A block comes from Create, or from Map on a descriptor handed over, and counting begins
 * only once Attach has stored it. From then on events and answers are added with atomic
 * operations, so several processes can count at once without a lock.
 */
#include "server/CServerStatus.h"

#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

static SServerCounters* g_block = nullptr;

SServerCounters* CServerStatus::Create(int* descriptor)
{
    *descriptor = memfd_create("pelm-status", MFD_CLOEXEC);
    // Growing the new file fills it with zero bytes, so Create sets only the start time. On
    // failure here the descriptor may still be open.
    if (*descriptor < 0 || ftruncate(*descriptor, sizeof(SServerCounters)) != 0)
        return nullptr;
    SServerCounters* block = Map(*descriptor);
    if (block != nullptr)
        block->startTime = static_cast<long long>(time(nullptr));
    return block;
}

SServerCounters* CServerStatus::Map(int descriptor)
{
    void* mapped = mmap(nullptr, sizeof(SServerCounters), PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    return mapped != MAP_FAILED ? static_cast<SServerCounters*>(mapped) : nullptr;
}

void CServerStatus::Attach(SServerCounters* block)
{
    g_block = block;
}

SServerCounters* CServerStatus::Block()
{
    return g_block;
}

static void Add(unsigned long long* counter)
{
    __atomic_add_fetch(counter, 1, __ATOMIC_RELAXED);
}

void CServerStatus::Count(EEvent event)
{
    if (g_block == nullptr)
        return;
    switch (event) {
    case kLockWait:
        Add(&g_block->lockWaits);
        break;
    case kLockTimeout:
        Add(&g_block->lockTimeouts);
        break;
    case kLockBroken:
        Add(&g_block->locksBroken);
        break;
    case kCommitRecovered:
        Add(&g_block->commitsRecovered);
        break;
    case kDeadlineReached:
        Add(&g_block->deadlinesReached);
        break;
    }
}

// Raises the slowest time to milliseconds if that is more; true when it did.
static bool RaiseSlowest(long long milliseconds)
{
    // Reads g_block unchecked: the caller has ruled out null.
    long long slowest = __atomic_load_n(&g_block->slowestMilliseconds, __ATOMIC_RELAXED);
    while (milliseconds > slowest) {
        // A failed exchange loads the current value into slowest, and the loop compares again:
        // with 50 against 40, if another process stores 60 first, the loop ends and returns false.
        if (__atomic_compare_exchange_n(&g_block->slowestMilliseconds, &slowest, milliseconds, false,
                                        __ATOMIC_RELAXED, __ATOMIC_RELAXED))
            return true;
    }
    return false;
}

void CServerStatus::CountAnswer(int status, long long milliseconds, const char* page)
{
    if (g_block == nullptr)
        return;
    Add(&g_block->requests);
    // 404 / 100 - 1 gives index 3, the 4xx class; a status outside 100 to 599 counts only as a
    // request.
    if (status >= 100 && status < 600)
        Add(&g_block->answers[status / 100 - 1]);
    if (!RaiseSlowest(milliseconds))
        return;
    int expected = 0;
    if (!__atomic_compare_exchange_n(&g_block->slowestBusy, &expected, 1, false, __ATOMIC_ACQUIRE,
                                     __ATOMIC_RELAXED))
        return;
    // A longer page is cut to fit, its ending NUL included.
    snprintf(g_block->slowestPage, sizeof g_block->slowestPage, "%s", page != nullptr ? page : "");
    __atomic_store_n(&g_block->slowestBusy, 0, __ATOMIC_RELEASE);
}

long long CServerStatus::Now()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // 12 s and 345678901 ns give 12345.
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
