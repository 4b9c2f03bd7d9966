#include "CFastCgiServer.h"

#include <errno.h>
#include <fastcgi.h>
#include <fcntl.h>
#include <limits.h>
#include <malloc.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <stdlib.h>
#include <time.h>
#include <new>
#include <unistd.h>

#include "page/CConfig.h"
#include "server/CDeadline.h"
#include "CFcgiInput.h"
#include "CFcgiOutputStream.h"
#include "errors/ErrorTable.h"
#include "RequestDriver.h"

static volatile sig_atomic_t g_terminate = 0;

static const size_t kTrimAfterBody = 1u << 20;

static void OnTerminate(int)
{
    g_terminate = 1;
}

// glibc's cookie write: bytes taken, 0 on error. What the log flushes (a
// line) leaves as a record of its own, so that a web server that logs each
// record as one entry (nginx) gets one line per entry.
static ssize_t WriteErrorStream(void* cookie, const char* data, size_t size)
{
    FCGX_Stream* stream = static_cast<FCGX_Stream*>(cookie);
    int wanted = size < INT_MAX ? static_cast<int>(size) : INT_MAX;
    int put = FCGX_PutStr(data, wanted, stream);
    if (put <= 0 || FCGX_FFlush(stream) != 0)
        return 0;
    return put;
}

// The request's error stream as the stdio stream that the error reporter
// writes its log lines to; null when out of memory.
static FILE* OpenErrorLog(FCGX_Stream* stream)
{
    cookie_io_functions_t functions = {nullptr, WriteErrorStream, nullptr, nullptr};
    return fopencookie(stream, "w", functions);
}

// systemd's socket activation hands over descriptors from 3 on.
static const int kFirstActivatedSocket = 3;

static bool IsListeningSocket(int descriptor)
{
    int listening = 0;
    socklen_t length = sizeof listening;
    return getsockopt(descriptor, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening != 0;
}

int CFastCgiServer::FindListener()
{
    const char* pid = getenv("LISTEN_PID");
    const char* count = getenv("LISTEN_FDS");
    if (pid != nullptr && count != nullptr && strtol(pid, nullptr, 10) == getpid() &&
        strtol(count, nullptr, 10) >= 1 && IsListeningSocket(kFirstActivatedSocket)) {
        // Meant for this process alone, not for anything it might start.
        unsetenv("LISTEN_PID");
        unsetenv("LISTEN_FDS");
        unsetenv("LISTEN_FDNAMES");
        return kFirstActivatedSocket;
    }
    return IsListeningSocket(FCGI_LISTENSOCK_FILENO) ? FCGI_LISTENSOCK_FILENO : -1;
}

// FCGI_WEB_SERVER_ADDRS, as the FastCGI library reads it: the addresses,
// separated by commas, that may connect over TCP; unset or empty, any may.
// Local sockets are never checked.
static bool PeerAllowed(const struct sockaddr_storage& peer, const char* allowed)
{
    if (allowed == nullptr || allowed[0] == '\0')
        return true;
    char text[INET6_ADDRSTRLEN];
    if (peer.ss_family == AF_INET) {
        const struct sockaddr_in* address = reinterpret_cast<const struct sockaddr_in*>(&peer);
        inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
    } else if (peer.ss_family == AF_INET6) {
        const struct sockaddr_in6* address = reinterpret_cast<const struct sockaddr_in6*>(&peer);
        const void* bytes = &address->sin6_addr;
        int family = AF_INET6;
        if (IN6_IS_ADDR_V4MAPPED(&address->sin6_addr)) {
            bytes = address->sin6_addr.s6_addr + 12;
            family = AF_INET;
        }
        inet_ntop(family, bytes, text, sizeof text);
    } else {
        return true;
    }
    size_t length = strlen(text);
    for (const char* entry = allowed; *entry != '\0'; entry += strspn(entry, ", \t")) {
        size_t size = strcspn(entry, ", \t");
        if (size == length && strncmp(entry, text, length) == 0)
            return true;
        entry += size;
    }
    return false;
}

bool CFastCgiServer::Run(int listener, const CPoolSettings& settings, SServerCounters* status, int slot)
{
    CFastCgiServer server(settings);
    if (!server.Start(listener, status, slot))
        return false;
    server.Loop();
    return true;
}

CFastCgiServer::~CFastCgiServer()
{
    SetState(kSlotFree);
    CDeadline::ShareCommitFlag(nullptr);
    CServerStatus::Attach(nullptr);
    if (epoll_ >= 0)
        close(epoll_);
    delete caches_;
}

void CFastCgiServer::SetState(EWorkerState state)
{
    if (slot_ == nullptr)
        return;
    if (state == kSlotBusy)
        __atomic_store_n(&slot_->busySince, CServerStatus::Now(), __ATOMIC_RELAXED);
    __atomic_store_n(&slot_->state, static_cast<int>(state), __ATOMIC_RELEASE);
}

// A process on its own keeps its counters in a block of its own, so that
// its status page reads as a pool's of one worker.
static SServerCounters* OwnBlock()
{
    int descriptor = -1;
    SServerCounters* block = CServerStatus::Create(&descriptor);
    if (descriptor >= 0)
        close(descriptor);
    return block;
}

bool CFastCgiServer::Start(int listener, SServerCounters* status, int slot)
{
    // Read by InitLibraries from the process's environment, where the
    // server was started (a unit's Environment=, say).
    const char* badSetting = BadStoreSetting();
    if (badSetting != nullptr) {
        fprintf(stderr, "pelm.cgi: %s %s\n", ErrorRow(kErrBadSetting).message, badSetting);
        return false;
    }
    counters_ = status != nullptr ? status : OwnBlock();
    if (counters_ == nullptr || slot < 0 || slot >= kStatusSlots)
        return false;
    slot_ = &counters_->slots[slot];
    __atomic_store_n(&slot_->pid, static_cast<int>(getpid()), __ATOMIC_RELAXED);
    if (status == nullptr) {
        slot_->startedAt = CServerStatus::Now();
        __atomic_add_fetch(&counters_->workersStarted, 1, __ATOMIC_RELAXED);
    }
    CServerStatus::Attach(counters_);
    CDeadline::ShareCommitFlag(&slot_->committing);
    if (!idle_.Setup(settings_.idleSeconds))
        return false;
    SetRequestIdHeader(IsProductionSetting(getenv("PELM_REQUEST_ID_HEADER")));
    // The library never accepts itself (see AcceptConnection): after a
    // connection failed it would take the next one without a timeout.
    listener_ = listener;
    if (FCGX_Init() != 0 || FCGX_InitRequest(&request_, -1, 0) != 0)
        return false;
    // Several processes may wait on one socket. Each connection wakes one of
    // them, and one that loses the race for it all the same must not block
    // in accept, where SIGTERM is blocked.
    int flags = fcntl(listener_, F_GETFL);
    if (flags < 0 || fcntl(listener_, F_SETFL, flags | O_NONBLOCK) != 0)
        return false;
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    struct epoll_event listening = {};
    listening.events = EPOLLIN | EPOLLEXCLUSIVE;
    listening.data.fd = listener_;
    if (epoll_ < 0 || epoll_ctl(epoll_, EPOLL_CTL_ADD, listener_, &listening) != 0)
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
    caches_ = new (std::nothrow) CProcessCaches(settings_.cacheBytes, settings_.validators);
    return caches_ != nullptr;
}

// The connection is accepted here rather than by the library, so that the
// idle time bounds the wait for its first bytes: a client that connects and
// sends nothing must not hold the process. The library then reads the
// request from it as from a kept connection. False when the listening
// socket failed.
bool CFastCgiServer::AcceptConnection()
{
    struct sockaddr_storage peer = {};
    socklen_t peerLength = sizeof peer;
    int connection = accept4(listener_, reinterpret_cast<struct sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC);
    if (connection < 0) {
        // Another process took the connection, or the client gave up.
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED || errno == EINTR ||
               errno == EPROTO;
    }
    if (!PeerAllowed(peer, settings_.allowedPeers)) {
        close(connection);
        return true;
    }
    request_.ipcFd = connection;
    // Keeps FCGX_Accept_r's finishing of the last request from closing it.
    request_.keepConnection = 1;
    return true;
}

void CFastCgiServer::CloseConnection()
{
    close(request_.ipcFd);
    request_.ipcFd = -1;
}

void CFastCgiServer::Loop()
{
    SetState(kSlotIdle);
    unsigned long long served = 0;
    while (WaitForRequest()) {
        if (request_.ipcFd < 0) {
            if (!AcceptConnection())
                break;
            if (request_.ipcFd < 0)
                continue;
        }
        if (!AcceptRequest())
            continue;
        SetState(kSlotBusy);
        Finish(Serve());
        __atomic_add_fetch(&slot_->requests, 1, __ATOMIC_RELAXED);
        SetState(kSlotIdle);
        if (settings_.maxRequests > 0 && ++served >= settings_.maxRequests) {
            __atomic_add_fetch(&counters_->workersRecycled, 1, __ATOMIC_RELAXED);
            break;
        }
    }
    if (g_terminate != 0)
        ServeWaiting();
    FCGX_Free(&request_, 1);
}

// The whole head must arrive within the idle time. False when the
// connection broke or stayed silent; the library has closed it then, or it
// is closed here when the cut came between two parameters, where the
// library takes the end of the stream for the end of the parameters.
bool CFastCgiServer::AcceptRequest()
{
    idle_.Start(request_.ipcFd);
    int accepted = FCGX_Accept_r(&request_);
    idle_.Stop();
    if (accepted < 0)
        return false;
    if (FCGX_GetError(request_.in) == 0)
        return true;
    Finish(false);
    return false;
}

void CFastCgiServer::ServeWaiting()
{
    if (request_.ipcFd >= 0 || !AcceptConnection() || request_.ipcFd < 0)
        return;
    if (!AcceptRequest())
        return;
    SetState(kSlotBusy);
    Serve();
    Finish(false);
    __atomic_add_fetch(&slot_->requests, 1, __ATOMIC_RELAXED);
    SetState(kSlotIdle);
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
    idle_.Start(request_.ipcFd);
    while (FCGX_GetStr(rest, sizeof rest, request_.in) > 0) {
    }
    idle_.Stop();
    if (FCGX_GetError(request_.in) == 0)
        FCGX_Detach(&request_);
    FCGX_Finish_r(&request_);
}

// Waits, with SIGTERM let through, until a connection or a kept
// connection's next request can be read; false once SIGTERM arrived. A kept
// connection silent for the idle timeout is closed.
bool CFastCgiServer::WaitForRequest()
{
    struct epoll_event event;
    while (g_terminate == 0) {
        struct pollfd kept = {request_.ipcFd, POLLIN, 0};
        struct timespec timeout = {static_cast<time_t>(settings_.idleSeconds), 0};
        int ready = request_.ipcFd >= 0 ? ppoll(&kept, 1, settings_.idleSeconds > 0 ? &timeout : nullptr, &waitMask_)
                                        : epoll_pwait(epoll_, &event, 1, -1, &waitMask_);
        if (ready > 0)
            return true;
        if (ready == 0 && request_.ipcFd >= 0)
            CloseConnection();
        else if (ready < 0 && errno != EINTR)
            return false;
    }
    return false;
}

// The C library takes the time zone from the process environment alone, and
// reads it once unless told to read it again: the request's TZ, or its
// absence, rules its times as in a CGI run.
static void UseTimeZoneOf(const CCgiVariables& variables)
{
    const char* zone = variables.Get("TZ");
    if (zone != nullptr)
        setenv("TZ", zone, 1);
    else
        unsetenv("TZ");
    tzset();
}

// The page a request asked for, for the slowest request of the status.
static const char* PageOf(const CCgiVariables& variables)
{
    const char* names[] = {"PATH_INFO", "SCRIPT_NAME", "PATH_TRANSLATED"};
    for (const char* name : names) {
        const char* value = variables.Get(name);
        if (value != nullptr && value[0] != '\0')
            return value;
    }
    return "";
}

// The request's parameters are its CGI variables.
bool CFastCgiServer::Serve()
{
    CCgiVariables variables(request_.envp);
    CFcgiOutputStream response(request_.out);
    if (statusPage_.Answer(variables, counters_, &response))
        return true;
    long long started = CServerStatus::Now();
    UseTimeZoneOf(variables);
    CFcgiInput input(request_.in, request_.ipcFd, &idle_);
    FILE* log = OpenErrorLog(request_.err);
    ServeRequest(request_.envp, &input, &response, log, settings_.limits, settings_.production, caches_);
    if (log != nullptr)
        fclose(log);
    // The C library keeps what a large form took; a long-running process
    // gives it back, so that one large post does not hold it for good.
    if (input.Taken() >= kTrimAfterBody)
        malloc_trim(0);
    CServerStatus::CountAnswer(response.Status(), CServerStatus::Now() - started, PageOf(variables));
    // The deadline shut the connection for reading: it carries nothing more.
    if (CDeadline::Reached()) {
        CServerStatus::Count(CServerStatus::kDeadlineReached);
        return false;
    }
    return !input.Refused();
}
