/*
 * Turns the text after --listen into a listening stream socket. An address with a slash is bound
 * as a local path; another is split at its last colon and looked up as host and port. Failures on
 * both ways end in one helper, which writes the reason to the caller's buffer, closes a socket
 * already opened and returns -1.
 */
#include "ListenSocket.h"

#include <errno.h>
#include <netdb.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

static int Fail(int descriptor, const char* address, const char* why, char* problem, size_t size)
{
    // The message is written before close, which could change errno. A descriptor of -1 means
    // nothing was opened yet.
    snprintf(problem, size, "--listen %s: %s", address, why);
    if (descriptor >= 0)
        close(descriptor);
    return -1;
}

static int OpenLocal(const char* path, char* problem, size_t size)
{
    struct sockaddr_un local = {};
    local.sun_family = AF_UNIX;
    // A path as long as the field is refused too, as the final zero needs a byte.
    if (strlen(path) >= sizeof local.sun_path)
        return Fail(-1, path, "the path is too long for a socket", problem, size);
    strcpy(local.sun_path, path);
    // A socket file left by an earlier run; anything else stays.
    struct stat status;
    // bind fails on a name that exists. lstat looks at the name itself, so a link to a socket is
    // not removed.
    if (lstat(path, &status) == 0 && S_ISSOCK(status.st_mode))
        unlink(path);
    int descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0 || bind(descriptor, reinterpret_cast<struct sockaddr*>(&local), sizeof local) != 0 ||
        listen(descriptor, SOMAXCONN) != 0)
        return Fail(descriptor, path, strerror(errno), problem, size);
    return descriptor;
}

static int OpenNetwork(const char* address, char* problem, size_t size)
{
    // The last colon, since an IPv6 host has its own: "[::1]:9000" gives port 9000 and, without
    // the brackets, host "::1".
    const char* colon = strrchr(address, ':');
    if (colon == nullptr || colon[1] == '\0')
        return Fail(-1, address, "give HOST:PORT or the path of a local socket", problem, size);
    char host[256];
    size_t length = static_cast<size_t>(colon - address);
    if (length >= 2 && address[0] == '[' && address[length - 1] == ']') {
        address++;
        length -= 2;
    }
    if (length >= sizeof host)
        return Fail(-1, address, "the host is too long", problem, size);
    memcpy(host, address, length);
    host[length] = '\0';
    // With a null host, AI_PASSIVE makes getaddrinfo give the wildcard address.
    bool any = length == 0 || strcmp(host, "*") == 0;
    struct addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    struct addrinfo* found = nullptr;
    int looked = getaddrinfo(any ? nullptr : host, colon + 1, &hints, &found);
    if (looked != 0)
        return Fail(-1, address, gai_strerror(looked), problem, size);
    int descriptor = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int reuse = 1;
    bool listening = descriptor >= 0 &&
                     setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) == 0 &&
                     bind(descriptor, found->ai_addr, found->ai_addrlen) == 0 && listen(descriptor, SOMAXCONN) == 0;
    // Kept before freeaddrinfo, which may change errno.
    int error = errno;
    freeaddrinfo(found);
    if (!listening)
        return Fail(descriptor, address, strerror(error), problem, size);
    return descriptor;
}

int OpenListener(const char* address, char* problem, size_t size)
{
    if (strchr(address, '/') != nullptr)
        return OpenLocal(address, problem, size);
    return OpenNetwork(address, problem, size);
}
