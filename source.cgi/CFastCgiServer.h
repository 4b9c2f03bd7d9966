// FastCGI mode: requests accepted one after the other on the listening
// socket that the process manager passed as standard input, each served
// exactly as a CGI run would serve it.
#ifndef PELM_CFASTCGISERVER_H
#define PELM_CFASTCGISERVER_H

#include <fcgiapp.h>
#include <signal.h>

#include "CRequestLimits.h"
#include "views/CStylesheetCache.h"

class CFastCgiServer {
public:
    // Serves requests until SIGTERM, which lets the request in progress
    // finish, or until the socket fails.
    static void Run();

private:
    CFastCgiServer() : request_(), waitMask_(), epoll_(-1) {}
    ~CFastCgiServer();

    bool Start();
    void Loop();
    bool WaitForRequest();
    // False when the request refused its body and left it unread.
    bool Serve();
    void Finish(bool drain);

    FCGX_Request request_;
    // The signal mask while idle: SIGTERM is blocked at all other times, so
    // that it never interrupts a request's reads and writes.
    sigset_t waitMask_;
    // Wakes one waiting process per connection, where poll would wake all.
    int epoll_;
    CStylesheetCache stylesheets_;
    // The limits of the process's environment, which each request's own
    // parameters may replace.
    CRequestLimits limits_;

    CFastCgiServer(const CFastCgiServer&) = delete;
    CFastCgiServer& operator=(const CFastCgiServer&) = delete;
};

#endif
