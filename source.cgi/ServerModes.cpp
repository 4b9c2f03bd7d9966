/*
 * Starts the program in one of its FastCGI roles and returns the exit status. The single process
 * and the pool's worker check their settings and then meet in Serve, which brackets the server
 * loop with library set-up and clean-up. The pool's master parses its arguments, gets a listening
 * socket, finds the program's path and hands these to CFcgiPool. A worker relies on what it is
 * started with: the socket as descriptor 0, the status block as descriptor 3 and the settings in
 * its environment.
 */
#include "ServerModes.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "CEnvironmentFile.h"
#include "CFastCgiServer.h"
#include "CFcgiPool.h"
#include "CPoolSettings.h"
#include "CommandLine.h"
#include "ListenSocket.h"
#include "RequestDriver.h"
#include "base/CMallocString.h"

static int RefuseToStart(const char* problem)
{
    fprintf(stderr, "pelm.cgi: %s\n", problem);
    return kExitFailure;
}

// A lone process passes no status block and slot 0. Clean-up runs even when the server could not
// start, since the libraries are set up before that is known.
static int Serve(int listener, const CPoolSettings& settings, SServerCounters* status, int slot)
{
    InitLibraries(getenv("PELM_XSLT_ALLOW"));
    bool served = CFastCgiServer::Run(listener, settings, status, slot);
    CleanupLibraries();
    if (!served)
        fprintf(stderr, "pelm.cgi: the FastCGI server cannot start\n");
    return served ? kExitSuccess : kExitFailure;
}

int RunFastCgiProcess(int listener)
{
    char problem[1024];
    CEnvironmentFile file;
    const char* path = getenv("PELM_ENV_FILE");
    if (path != nullptr && path[0] != '\0' && !file.Load(path, problem, sizeof problem))
        return RefuseToStart(problem);
    // Comes before the settings are read and before Serve calls getenv, so that both see the
    // file's values.
    if (!file.Apply())
        return RefuseToStart("out of memory");
    CPoolSettings settings;
    if (!settings.Read(CCgiVariables(nullptr), CCgiVariables(environ), problem, sizeof problem))
        return RefuseToStart(problem);
    return Serve(listener, settings, nullptr, 0);
}

int RunWorker(int, char** arguments)
{
    char* end = nullptr;
    long slot = strtol(arguments[0], &end, 10);
    // A number too large for long comes back as LONG_MAX, so the range check refuses it as well.
    if (*end != '\0' || slot < 0 || slot >= kStatusSlots)
        return ReportMisuse("--fcgi-worker: the slot must be a number below 512");
    int listening = 0;
    socklen_t length = sizeof listening;
    // SO_ACCEPTCONN is 0 for a connected socket, and the call itself fails when descriptor 0 is no
    // socket.
    if (getsockopt(0, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || listening == 0)
        return ReportMisuse("--fcgi-worker: standard input is no listening socket; use --fcgi-pool");
    SServerCounters* status = CServerStatus::Map(3);
    if (status == nullptr)
        return ReportMisuse("--fcgi-worker: descriptor 3 is no status block; use --fcgi-pool");
    close(3);
    // The master put the settings file's values into the environment.
    char problem[1024];
    CPoolSettings settings;
    if (!settings.Read(CCgiVariables(nullptr), CCgiVariables(environ), problem, sizeof problem))
        return RefuseToStart(problem);
    return Serve(0, settings, status, static_cast<int>(slot));
}

// The program as the file system names it now: the path it was started
// by, made absolute, or found on PATH. Not the running image, which after
// an upgrade is the deleted old one.
static char* InstalledPath(const char* name)
{
    if (name[0] == '/')
        return strdup(name);
    char path[PATH_MAX];
    if (strchr(name, '/') != nullptr) {
        char directory[PATH_MAX];
        if (getcwd(directory, sizeof directory) == nullptr ||
            snprintf(path, sizeof path, "%s/%s", directory, name) >= static_cast<int>(sizeof path))
            return nullptr;
        return strdup(path);
    }
    const char* search = getenv("PATH");
    for (const char* entry = search != nullptr ? search : ""; *entry != '\0';) {
        // With PATH "/usr/bin:/bin" the first length is 8, so /usr/bin/NAME is tried, then the
        // entry moves past the colon to /bin. A candidate too long for path is passed over.
        size_t length = strcspn(entry, ":");
        if (snprintf(path, sizeof path, "%.*s/%s", static_cast<int>(length), entry, name) <
                static_cast<int>(sizeof path) &&
            access(path, X_OK) == 0)
            return strdup(path);
        entry += length;
        if (*entry == ':')
            entry++;
    }
    return nullptr;
}

int RunPool(int count, char** arguments)
{
    unsigned workers = 0;
    int at = 0;
    // Only a leading digit makes this the worker count, which also keeps signs from strtoul; when
    // it is left out, workers stays 0.
    if (at < count && arguments[at][0] >= '0' && arguments[at][0] <= '9') {
        char* end = nullptr;
        unsigned long number = strtoul(arguments[at], &end, 10);
        if (*end != '\0' || number < 1 || number > kMostWorkers)
            return ReportMisuse("--fcgi-pool: N must be a number from 1 to 256");
        workers = static_cast<unsigned>(number);
        at++;
    }
    const char* address = nullptr;
    if (at < count && strcmp(arguments[at], "--listen") == 0 && at + 1 < count) {
        address = arguments[at + 1];
        at += 2;
    }
    // Also catches --listen without a value, which the test above leaves unconsumed.
    if (at != count)
        return ReportMisuse("--fcgi-pool: give [N] [--listen ADDR:PORT|PATH]");
    char problem[1024];
    int listener = address != nullptr ? OpenListener(address, problem, sizeof problem) : CFastCgiServer::FindListener();
    if (listener < 0 && address != nullptr)
        return RefuseToStart(problem);
    if (listener < 0)
        return ReportMisuse("--fcgi-pool: no listening socket: give --listen, or start it with one as standard "
                            "input or by socket activation");
    CMallocString program(InstalledPath(program_invocation_name));
    if (program.IsNull())
        return RefuseToStart("--fcgi-pool: cannot tell where the program is installed");
    const char* socketPath = address != nullptr && strchr(address, '/') != nullptr ? address : nullptr;
    int status = CFcgiPool::Run(listener, workers, program.Get(), socketPath);
    // A listener that was found rather than opened here is left open.
    if (address != nullptr)
        close(listener);
    return status;
}
