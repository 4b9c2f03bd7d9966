// The program entry. Started by a web server as a CGI program it serves the
// one request of its environment and standard input; started by a FastCGI
// process manager, which hands it a listening socket as standard input, it
// serves requests until it is told to stop. "pelm.cgi --check PAGE..."
// checks pages for their author instead.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "CFastCgiServer.h"
#include "CFileOutputStream.h"
#include "PageCheck.h"
#include "RequestDriver.h"

// A listening socket has no peer; a pipe, a file or a connected socket is a
// CGI run's standard input.
static bool IsFastCgiListener()
{
    struct sockaddr_storage address;
    socklen_t length = sizeof address;
    errno = 0;
    return getpeername(STDIN_FILENO, reinterpret_cast<struct sockaddr*>(&address), &length) != 0 &&
           errno == ENOTCONN;
}

// A CGI server may hand a query without "=" to the program as its
// arguments, so the command line is read only outside CGI.
static bool IsCommand(int argc, char** argv, const char* command)
{
    return argc >= 2 && getenv("GATEWAY_INTERFACE") == nullptr && strcmp(argv[1], command) == 0;
}

int main(int argc, char** argv)
{
    InitLibraries();
    if (IsCommand(argc, argv, "--check")) {
        int status = CheckPages(argc - 2, argv + 2);
        CleanupLibraries();
        return status;
    }
    if (IsFastCgiListener()) {
        CFastCgiServer::Run();
    } else {
        // The response leaves in pieces of this size rather than of the C
        // library's default 4 KiB: a large include or transform result costs
        // the web server a sixteenth of the reads and this process of the
        // writes.
        static char responseBuffer[1 << 16];
        setvbuf(stdout, responseBuffer, _IOFBF, sizeof responseBuffer);
        CFileOutputStream response;
        ServeRequest(&response, nullptr, stderr, CRequestLimits().FromEnvironment());
    }
    CleanupLibraries();
    return 0;
}
