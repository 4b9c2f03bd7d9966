// The listening socket of the development server, bound before the HTTP
// library starts so that a port in use is told apart from other failures.
#ifndef PELM_CLISTENER_H
#define PELM_CLISTENER_H

enum EListenResult {
    kListening,
    kListenBadAddress,  // not ADDR:PORT, or an address that does not resolve
    kListenInUse,       // another program listens there
    kListenFailed,      // anything else; errno tells
};

class CListener {
public:
    CListener() : fd_(-1), port_(0), ipv6_(false) { host_[0] = '\0'; }
    ~CListener();
    CListener(const CListener&) = delete;
    CListener& operator=(const CListener&) = delete;

    // address: "127.0.0.1:8080", "[::1]:8080" or "localhost:8080"; port 0
    // takes any free port.
    EListenResult Listen(const char* address);

    // Hands the socket over (to the HTTP library, which closes it).
    int Release();
    const char* Host() const { return host_; }
    unsigned int Port() const { return port_; }
    bool IsIpv6() const { return ipv6_; }

private:
    int fd_;
    char host_[64];  // numeric, as the URL shows it
    unsigned int port_;
    bool ipv6_;
};

#endif
