// The program entry. Started by a web server as a CGI program it serves the
// one request of its environment and standard input; started by a FastCGI
// process manager, which hands it a listening socket as standard input, or
// by systemd socket activation, it serves requests until it is told to stop;
// with --fcgi-pool it runs a pool of such processes; run from a shell it
// takes the options of the command line.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "CFastCgiServer.h"
#include "CommandLine.h"
#include "RequestDriver.h"
#include "ServerModes.h"

static bool IsSet(const char* name)
{
    return getenv(name) != nullptr;
}

// Every web server sets these. Some pass the words of a query without "="
// as arguments, which must never be taken for options.
static bool IsCgiRequest()
{
    return IsSet("GATEWAY_INTERFACE") || IsSet("REQUEST_METHOD");
}

// What scripts and older set-ups give a CGI run without the variables above.
static bool NamesAPage()
{
    return IsSet("PATH_TRANSLATED") || IsSet("DOCUMENT_ROOT") || IsSet("PATH_INFO");
}

// A request served, well or with the error page, is a success for the web
// server.
static int Serve(int listener)
{
    if (listener >= 0)
        return RunFastCgiProcess(listener);
    InitLibraries(getenv("PELM_XSLT_ALLOW"));
    ServeCgiRequest();
    CleanupLibraries();
    return kExitSuccess;
}

// Someone at a terminal who typed options in a shell where a CGI variable
// was exported would otherwise get a CGI answer and no word why.
static void WarnIgnoredArguments(int argc)
{
    if (argc < 2 || !isatty(STDERR_FILENO))
        return;
    fprintf(stderr, "pelm.cgi: %s is set, so this is a CGI run and the command line is ignored "
                    "(unset GATEWAY_INTERFACE and REQUEST_METHOD to use the options)\n",
            IsSet("REQUEST_METHOD") ? "REQUEST_METHOD" : "GATEWAY_INTERFACE");
}

int main(int argc, char** argv)
{
    if (argc > 1 && !IsCgiRequest() && IsServerOption(argv[1]))
        return RunCommandLine(argc, argv);
    int listener = CFastCgiServer::FindListener();
    if (listener >= 0)
        return Serve(listener);
    if (IsCgiRequest()) {
        WarnIgnoredArguments(argc);
        return Serve(listener);
    }
    if (argc > 1)
        return RunCommandLine(argc, argv);
    if (NamesAPage())
        return Serve(-1);
    return ReportMisuse("no request: run by a web server, or give an option");
}
