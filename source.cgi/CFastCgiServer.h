// FastCGI mode: requests accepted one after the other on the listening
// socket that the process manager passed as standard input, or systemd as
// descriptor 3, each served exactly as a CGI run would serve it.
#ifndef PELM_CFASTCGISERVER_H
#define PELM_CFASTCGISERVER_H

#include <fcgiapp.h>
#include <signal.h>

#include "CRequestLimits.h"
#include "CProcessCaches.h"

class CFastCgiServer {
public:
    // Serves requests until SIGTERM, which lets the request in progress
    // finish, or until the socket fails.
    static void Run(int listener);

    // The listening socket the process was started with: systemd's first
    // (LISTEN_PID and LISTEN_FDS), else standard input when it is one;
    // -1 for none.
    static int FindListener();

private:
    CFastCgiServer() : request_(), waitMask_(), listener_(-1), epoll_(-1), production_(false), idleTimeout_(30), allowedPeers_(nullptr), caches_(nullptr) {}
    ~CFastCgiServer();

    bool Start(int listener);
    void Loop();
    bool WaitForRequest();
    bool AcceptConnection();
    void CloseConnection();
    // False when the request refused its body and left it unread.
    bool Serve();
    void Finish(bool drain);

    FCGX_Request request_;
    // The signal mask while idle: SIGTERM is blocked at all other times, so
    // that it never interrupts a request's reads and writes.
    sigset_t waitMask_;
    int listener_;
    // Wakes one waiting process per connection, where poll would wake all.
    int epoll_;
    // The process was started with PELM_PRODUCTION.
    bool production_;
    // Seconds a connection may stay silent before it is closed; 0: no limit.
    int idleTimeout_;
    // FCGI_WEB_SERVER_ADDRS of the process, or null.
    const char* allowedPeers_;
    // Made in Start, from the process's settings.
    CProcessCaches* caches_;
    // The limits of the process's environment, which each request's own
    // variables may replace.
    CRequestLimits limits_;

    CFastCgiServer(const CFastCgiServer&) = delete;
    CFastCgiServer& operator=(const CFastCgiServer&) = delete;
};

#endif
