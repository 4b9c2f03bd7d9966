// FastCGI mode: requests accepted one after the other on the listening
// socket that the process manager passed as standard input, or systemd as
// descriptor 3, each served exactly as a CGI run would serve it; the same
// loop is each worker of a pool (see CFcgiPool). The process keeps its
// state (idle, busy since when, requests served, commits in progress) in
// its slot of the status block, which a pool's master reads.
#ifndef PELM_CFASTCGISERVER_H
#define PELM_CFASTCGISERVER_H

#include <fcgiapp.h>
#include <signal.h>

#include "CIdleTimer.h"
#include "CPoolSettings.h"
#include "request/CRequestLimits.h"
#include "CProcessCaches.h"
#include "server/CServerStatus.h"
#include "CStatusPage.h"

class CFastCgiServer {
public:
    // Serves requests until SIGTERM, which lets the request in progress
    // finish, until the socket fails, or after settings.maxRequests
    // requests. status is a pool's block (borrowed) and slot this worker's
    // place in it; null: the process makes a block of its own. False when
    // the process could not be set up.
    static bool Run(int listener, const CPoolSettings& settings, SServerCounters* status, int slot);

    // The listening socket the process was started with: systemd's first
    // (LISTEN_PID and LISTEN_FDS), else standard input when it is one;
    // -1 for none.
    static int FindListener();

private:
    explicit CFastCgiServer(const CPoolSettings& settings)
        : request_(),
          waitMask_(),
          listener_(-1),
          epoll_(-1),
          settings_(settings),
          statusPage_(settings.pingPath, settings.statusPath),
          counters_(nullptr),
          slot_(nullptr),
          caches_(nullptr)
    {
    }
    ~CFastCgiServer();

    bool Start(int listener, SServerCounters* status, int slot);
    void SetState(EWorkerState state);
    void Loop();
    bool WaitForRequest();
    bool AcceptConnection();
    bool AcceptRequest();
    void CloseConnection();
    // False when the request refused its body and left it unread, or its
    // deadline cut it.
    bool Serve();
    void Finish(bool drain);
    // Serves a connection that is already waiting, if there is one: the
    // wake-up for it may have gone to this process alone.
    void ServeWaiting();

    FCGX_Request request_;
    // The signal mask while idle: SIGTERM is blocked at all other times, so
    // that it never interrupts a request's reads and writes.
    sigset_t waitMask_;
    int listener_;
    // Wakes one waiting process per connection, where poll would wake all.
    int epoll_;
    // Borrowed: the process's settings (production, the idle time, the
    // allowed peers, the limits that each request's own variables may
    // replace).
    const CPoolSettings& settings_;
    // Bounds the wait for a request's head and each read of its body.
    CIdleTimer idle_;
    CStatusPage statusPage_;
    // The status block and this process's slot in it.
    SServerCounters* counters_;
    SWorkerSlot* slot_;
    // Made in Start, from the process's settings.
    CProcessCaches* caches_;

    CFastCgiServer(const CFastCgiServer&) = delete;
    CFastCgiServer& operator=(const CFastCgiServer&) = delete;
};

#endif
