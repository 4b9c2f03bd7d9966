#include "CFastCgiServer.h"

#include <errno.h>
#include <fastcgi.h>
#include <fcntl.h>
#include <limits.h>
#include <malloc.h>
#include <poll.h>
#include <sys/epoll.h>
#include <stdio.h>
#include <unistd.h>

#include "CFcgiInput.h"
#include "CFcgiOutputStream.h"
#include "RequestDriver.h"

static volatile sig_atomic_t g_terminate = 0;

static const size_t kTrimAfterBody = 1u << 20;

static void OnTerminate(int)
{
    g_terminate = 1;
}

// glibc's cookie write: bytes taken, 0 on error.
static ssize_t WriteErrorStream(void* cookie, const char* data, size_t size)
{
    int wanted = size < INT_MAX ? static_cast<int>(size) : INT_MAX;
    int put = FCGX_PutStr(data, wanted, static_cast<FCGX_Stream*>(cookie));
    return put > 0 ? put : 0;
}

// The request's error stream as the stdio stream that the error reporter
// writes its log lines to; null when out of memory.
static FILE* OpenErrorLog(FCGX_Stream* stream)
{
    cookie_io_functions_t functions = {nullptr, WriteErrorStream, nullptr, nullptr};
    return fopencookie(stream, "w", functions);
}

void CFastCgiServer::Run()
{
    CFastCgiServer server;
    if (!server.Start())
        return;
    CStylesheetCache::Activate(&server.stylesheets_);
    server.Loop();
    CStylesheetCache::Activate(nullptr);
}

CFastCgiServer::~CFastCgiServer()
{
    if (epoll_ >= 0)
        close(epoll_);
}

bool CFastCgiServer::Start()
{
    if (FCGX_Init() != 0 || FCGX_InitRequest(&request_, FCGI_LISTENSOCK_FILENO, 0) != 0)
        return false;
    // Several processes may wait on one socket. Each connection wakes one of
    // them, and one that loses the race for it all the same must not block
    // in accept, where SIGTERM is blocked.
    int flags = fcntl(request_.listen_sock, F_GETFL);
    if (flags < 0 || fcntl(request_.listen_sock, F_SETFL, flags | O_NONBLOCK) != 0)
        return false;
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    struct epoll_event listening = {};
    listening.events = EPOLLIN | EPOLLEXCLUSIVE;
    listening.data.fd = request_.listen_sock;
    if (epoll_ < 0 || epoll_ctl(epoll_, EPOLL_CTL_ADD, request_.listen_sock, &listening) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = OnTerminate;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGTERM, &action, nullptr) != 0)
        return false;
    sigset_t terminate;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    if (sigprocmask(SIG_BLOCK, &terminate, &waitMask_) != 0)
        return false;
    sigdelset(&waitMask_, SIGTERM);
    limits_ = CRequestLimits().FromEnvironment();
    return true;
}

void CFastCgiServer::Loop()
{
    while (WaitForRequest()) {
        errno = 0;
        int accepted = FCGX_Accept_r(&request_);
        if (accepted == -EAGAIN || accepted == -EWOULDBLOCK)
            continue;
        if (accepted < 0)
            break;
        Finish(Serve());
    }
    FCGX_Free(&request_, 1);
}

// The web server sent the whole body before it waits for the answer: once
// what the page did not read is read too, the connection can be closed at
// once, without libfcgi's lingering read until the server closes its end.
// A refused body may never end: the answer is sent without reading it, and
// the connection, which still carries it, serves no further request.
void CFastCgiServer::Finish(bool drain)
{
    if (!drain) {
        request_.keepConnection = 0;
        FCGX_Finish_r(&request_);
        return;
    }
    char rest[4096];
    while (FCGX_GetStr(rest, sizeof rest, request_.in) > 0) {
    }
    if (FCGX_GetError(request_.in) == 0)
        FCGX_Detach(&request_);
    FCGX_Finish_r(&request_);
}

// Waits, with SIGTERM let through, until a connection or a kept
// connection's next request can be read; false once SIGTERM arrived.
bool CFastCgiServer::WaitForRequest()
{
    struct pollfd kept = {request_.ipcFd, POLLIN, 0};
    struct epoll_event event;
    while (g_terminate == 0) {
        int ready = request_.ipcFd >= 0 ? ppoll(&kept, 1, nullptr, &waitMask_)
                                        : epoll_pwait(epoll_, &event, 1, -1, &waitMask_);
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
    return false;
}

// The program reads its CGI variables with getenv: for the request's
// duration the environment is the request's parameters.
bool CFastCgiServer::Serve()
{
    char** processEnvironment = environ;
    environ = request_.envp;
    CFcgiOutputStream response(request_.out);
    CFcgiInput input(request_.in);
    FILE* log = OpenErrorLog(request_.err);
    ServeRequest(&response, &input, log, limits_.FromEnvironment());
    if (log != nullptr)
        fclose(log);
    environ = processEnvironment;
    // The C library keeps what a large form took; a long-running process
    // gives it back, so that one large post does not hold it for good.
    if (input.Taken() >= kTrimAfterBody)
        malloc_trim(0);
    return !input.Refused();
}
