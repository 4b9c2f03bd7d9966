// pelm-serve: the development server for authors that pelm.cgi --serve
// starts. It is a program of its own so that pelm.cgi, which a web server
// starts once per request, never loads the HTTP library.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "CDevServer.h"
#include "CListener.h"
#include "CServeOptions.h"

// Exit statuses: 2 for what the command asked that cannot be done (a wrong
// command line, a folder that is none, a port in use).
enum { kExitStopped = 0, kExitFailure = 1, kExitMisuse = 2 };

// It is installed beside pelm.cgi, maybe in a CGI folder: run there by a web
// server it must not start listening.
static bool IsCgiRun()
{
    return getenv("GATEWAY_INTERFACE") != nullptr || getenv("REQUEST_METHOD") != nullptr;
}

static int ReportListenFailure(EListenResult result, const char* address)
{
    if (result == kListenInUse)
        fprintf(stderr,
                "pelm-serve: %s is already in use by another program; "
                "choose another port with --listen ADDR:PORT\n",
                address);
    else if (result == kListenBadAddress)
        fprintf(stderr, "pelm-serve: not an address to listen on: %s (give ADDR:PORT, such as 127.0.0.1:8080)\n",
                address);
    else
        fprintf(stderr, "pelm-serve: cannot listen on %s: %s\n", address, strerror(errno));
    return result == kListenFailed ? kExitFailure : kExitMisuse;
}

// The server runs until SIGINT (Ctrl-C) or SIGTERM; they are blocked in
// every thread and taken here.
static void WaitForStop(const sigset_t& stops)
{
    int taken = 0;
    while (sigwait(&stops, &taken) != 0) {
    }
}

int main(int argc, char** argv)
{
    if (IsCgiRun()) {
        fputs("pelm-serve: a development server, never run as a CGI program\n", stderr);
        return kExitFailure;
    }
    CServeOptions options;
    if (!options.Setup(argc, argv))
        return kExitMisuse;
    if (options.WantsHelp()) {
        PrintServeUsage();
        return kExitStopped;
    }
    CListener listener;
    EListenResult listening = listener.Listen(options.Listen());
    if (listening != kListening)
        return ReportListenFailure(listening, options.Listen());
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    signal(SIGPIPE, SIG_IGN);
    CDevServer server(options);
    bool ipv6 = listener.IsIpv6();
    const char* host = listener.Host();
    unsigned int port = listener.Port();
    if (!server.Start(listener.Release(), ipv6, host, port)) {
        fputs("pelm-serve: the HTTP server did not start\n", stderr);
        return kExitFailure;
    }
    printf("Serving %s at http://%s%s%s:%u/\n", options.Root(), ipv6 ? "[" : "", host, ipv6 ? "]" : "", port);
    printf("A server for writing a site, not for production. Ctrl-C stops it.\n");
    fflush(stdout);
    WaitForStop(stops);
    server.Stop();
    printf("Stopped.\n");
    return kExitStopped;
}
