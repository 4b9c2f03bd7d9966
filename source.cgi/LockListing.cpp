/*
 * Walks a folder tree and prints a line for what the store keeps there, telling the kinds apart by
 * name and file type. The walk's callback takes no argument from the caller, so the --break choice
 * goes in, and a failure comes out, through two flags that are set anew before each walk. A lock
 * that cannot be broken does not stop the walk; it only turns the exit status to 1.
 */
#include "LockListing.h"

#include <ftw.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include "CommandLine.h"
#include "store/StoreNames.h"
#include "store/CCommitJournal.h"
#include "store/CLockDirectory.h"

namespace {

bool g_break = false;
bool g_failed = false;

bool EndsWith(const char* text, const char* suffix)
{
    size_t length = strlen(text);
    size_t suffixLength = strlen(suffix);
    // The length is compared first, or the pointer could land before the start of text.
    return length >= suffixLength && strcmp(text + length - suffixLength, suffix) == 0;
}

double AgeSeconds(const struct stat& status)
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // The nanosecond part may be negative: from 98.7 s to 100.2 s is 2 - 0.5 = 1.5. A time in the
    // future gives a negative age.
    return static_cast<double>(now.tv_sec - status.st_mtim.tv_sec) +
           static_cast<double>(now.tv_nsec - status.st_mtim.tv_nsec) / 1e9;
}

void PrintState(const char* path, const CLockDirectory::SState& state, const char* verdict)
{
    printf("lock %s: host %s, pid %ld, ", path, state.host[0] != '\0' ? state.host : "(no owner record)", state.pid);
    // renewalAge is in milliseconds; a negative one means no renewal.
    if (state.renewalAge >= 0)
        printf("renewed %.1f s ago", static_cast<double>(state.renewalAge) / 1000);
    else
        printf("never renewed");
    printf(", %s\n", verdict);
}

// A writer's own way in: Take breaks the lock only when it may be broken,
// and the commit it left is finished under the new lock.
bool Break(const char* path)
{
    if (!CLockDirectory::Take(path))
        return false;
    char stored[4096];
    // Cuts the lock suffix, taken as two characters, to get the stored file's path. Recover runs
    // between Take and Release, so the lock is held meanwhile.
    snprintf(stored, sizeof stored, "%.*s", static_cast<int>(strlen(path) - 2), path);
    bool recovered = CCommitJournal::Recover(stored);
    CLockDirectory::Release(path);
    return recovered;
}

void Lock(const char* path)
{
    CLockDirectory::SState state;
    if (!CLockDirectory::Inspect(path, &state))
        return;
    if (!g_break) {
        PrintState(path, state, state.breakable ? "may be broken" : "in use");
        return;
    }
    if (!state.breakable) {
        PrintState(path, state, "in use, kept");
        return;
    }
    bool broken = Break(path);
    // Prints the state read before the break, so the line names the former owner.
    PrintState(path, state, broken ? "broken" : "could not be broken");
    g_failed = g_failed || !broken;
}

// Names of the store, by what they end with or hold.
int Visit(const char* path, const struct stat* status, int kind, struct FTW*)
{
    const char* name = strrchr(path, '/') != nullptr ? strrchr(path, '/') + 1 : path;
    if (kind == FTW_D && EndsWith(path, kLockSuffix)) {
        Lock(path);
    } else if (kind == FTW_D && (EndsWith(path, ".d.gone") || strstr(name, ".d.") != nullptr)) {
        // Without --break the sweep is not even tried, so a plain listing removes nothing.
        bool swept = g_break && CLockDirectory::SweepIfExpired(path);
        printf("scratch %s: %.1f s old%s\n", path, AgeSeconds(*status), swept ? ", removed" : "");
    } else if (kind == FTW_F && strncmp(name, kNewContentPrefix, strlen(kNewContentPrefix)) == 0 &&
               strstr(path, ".d/") != nullptr) {
        printf("new content %s: %.1f s old\n", path, AgeSeconds(*status));
    } else if (kind == FTW_F && EndsWith(path, kCommitSuffix)) {
        printf("commit record %s: %.1f s old\n", path, AgeSeconds(*status));
    } else if (kind == FTW_F && EndsWith(path, kOldSuffix)) {
        printf("old content %s: %.1f s old\n", path, AgeSeconds(*status));
    } else if (kind == FTW_F && EndsWith(path, kTemporarySuffix)) {
        printf("temporary file %s: %.1f s old\n", path, AgeSeconds(*status));
    }
    // Any other value would end the walk.
    return 0;
}

}  // namespace

int ListLocks(int count, char** arguments)
{
    g_break = count == 2 && strcmp(arguments[0], "--break") == 0;
    if (count == 2 && !g_break)
        return ReportMisuse("--locks takes [--break] DIR");
    const char* directory = arguments[count - 1];
    g_failed = false;
    // Physical walk: links are never followed into other trees.
    if (nftw(directory, Visit, 16, FTW_PHYS) != 0) {
        perror(directory);
        return kExitFailure;
    }
    return fflush(stdout) == 0 && !g_failed ? kExitSuccess : kExitFailure;
}
