/*
 * Turns an address text into a bound, listening TCP socket and notes the numeric host and port it
 * really got. Listen splits the text, resolves it, binds, listens and then asks the socket for its
 * own address. The object owns the descriptor until Release gives it away; whatever is left, also
 * after a failed Listen, the destructor closes.
 */
#include "CListener.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

enum { kBacklog = 64 };

CListener::~CListener()
{
    if (fd_ >= 0)
        close(fd_);
}

int CListener::Release()
{
    int fd = fd_;
    // With -1 here the destructor closes nothing, so the new owner alone closes the descriptor.
    fd_ = -1;
    return fd;
}

// Splits "host:port" or "[v6]:port" into host and port texts.
static bool SplitAddress(const char* address, char* host, size_t hostSize, const char** port)
{
    // The last colon parts host from port, since an IPv6 host has colons of its own.
    const char* colon = strrchr(address, ':');
    // Digits only, at most five of them, so atol stays in range: 65535 passes, 65536 does not.
    if (colon == nullptr || colon[1] == '\0' || strspn(colon + 1, "0123456789") != strlen(colon + 1) ||
        strlen(colon + 1) > 5 || atol(colon + 1) > 65535)
        return false;
    const char* start = address;
    const char* end = colon;
    if (start[0] == '[') {
        if (end == start || end[-1] != ']')
            return false;
        // Dropping both brackets turns "[::1]:8080" into the host "::1".
        start++;
        end--;
    }
    size_t length = static_cast<size_t>(end - start);
    if (length == 0 || length >= hostSize)
        return false;
    memcpy(host, start, length);
    host[length] = '\0';
    *port = colon + 1;
    return true;
}

// Binds and listens on the address's first resolution.
EListenResult CListener::Listen(const char* address)
{
    char host[256];
    const char* port = nullptr;
    if (!SplitAddress(address, host, sizeof host, &port))
        return kListenBadAddress;
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    struct addrinfo* found = nullptr;
    if (getaddrinfo(host, port, &hints, &found) != 0 || found == nullptr)
        return kListenBadAddress;
    fd_ = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    EListenResult result = kListening;
    if (fd_ < 0 || setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0)
        result = kListenFailed;
    else if (bind(fd_, found->ai_addr, found->ai_addrlen) != 0)
        result = errno == EADDRINUSE ? kListenInUse : kListenFailed;
    else if (listen(fd_, kBacklog) != 0)
        result = errno == EADDRINUSE ? kListenInUse : kListenFailed;
    ipv6_ = found->ai_family == AF_INET6;
    freeaddrinfo(found);
    if (result != kListening)
        return result;
    // Read back from the socket, because for port 0 the system picks the number only at binding.
    struct sockaddr_storage bound;
    socklen_t size = sizeof bound;
    char service[16];
    if (getsockname(fd_, reinterpret_cast<struct sockaddr*>(&bound), &size) != 0 ||
        getnameinfo(reinterpret_cast<struct sockaddr*>(&bound), size, host_, sizeof host_, service, sizeof service,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return kListenFailed;
    port_ = static_cast<unsigned int>(atoi(service));
    return kListening;
}
