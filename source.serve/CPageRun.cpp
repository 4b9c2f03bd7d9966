#include "CPageRun.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// A page that has not answered by then is stuck (a loop in a stylesheet):
// the request answers 504 rather than holding its connection for ever.
enum { kRunSeconds = 120 };

static long long NowMilliseconds()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Closes a descriptor when it goes out of scope.
class CDescriptor {
public:
    explicit CDescriptor(int fd = -1) : fd_(fd) {}
    ~CDescriptor() { Close(); }
    CDescriptor(const CDescriptor&) = delete;
    CDescriptor& operator=(const CDescriptor&) = delete;
    void Reset(int fd)
    {
        Close();
        fd_ = fd;
    }
    void Close()
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }
    int Get() const { return fd_; }

private:
    int fd_;
};

// The child starts with the signals a program expects: none blocked (this
// server's threads block SIGINT and SIGTERM) and none ignored (SIGPIPE is).
pid_t CPageRun::Start(char* const* environment, int input, int output)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return -1;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    pid_t pid = -1;
    char* const arguments[] = {const_cast<char*>(program_), nullptr};
    if (posix_spawn_file_actions_adddup2(&actions, input, 0) == 0 &&
        posix_spawn_file_actions_adddup2(&actions, output, 1) == 0 &&
        posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
        posix_spawnattr_setsigdefault(&attributes, &defaults) == 0 &&
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0 &&
        posix_spawn(&pid, program_, &actions, &attributes, arguments, environment) != 0)
        pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Feeds the body and collects the output at the same time, so that neither
// side waits on a full pipe. False when the time ran out.
bool CPageRun::Exchange(int input, int output, const char* body, size_t bodyLength)
{
    CDescriptor toChild(input);
    size_t written = 0;
    if (bodyLength == 0)
        toChild.Close();
    long long deadline = NowMilliseconds() + kRunSeconds * 1000LL;
    char chunk[65536];
    while (true) {
        long long left = deadline - NowMilliseconds();
        if (left <= 0)
            return false;
        struct pollfd waits[2] = {{output, POLLIN, 0}, {toChild.Get(), POLLOUT, 0}};
        int ready = poll(waits, toChild.Get() >= 0 ? 2 : 1, static_cast<int>(left));
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0)
            continue;
        if (toChild.Get() >= 0 && waits[1].revents != 0) {
            ssize_t sent = write(toChild.Get(), body + written, bodyLength - written);
            if (sent > 0)
                written += static_cast<size_t>(sent);
            // A program that reads less than the body ends the writing.
            if ((sent < 0 && errno != EAGAIN && errno != EINTR) || written == bodyLength)
                toChild.Close();
        }
        if (waits[0].revents == 0)
            continue;
        ssize_t got = read(output, chunk, sizeof chunk);
        if (got == 0)
            return true;
        if (got < 0 && errno != EAGAIN && errno != EINTR)
            return true;
        if (got > 0 && !output_.Append(chunk, static_cast<size_t>(got)))
            return true;
    }
}

EPageRunResult CPageRun::Execute(char* const* environment, const char* body, size_t bodyLength)
{
    int toChild[2], fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0)
        return kRunNotStarted;
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        return kRunNotStarted;
    }
    CDescriptor childInput(toChild[0]), childOutput(fromChild[1]), reader(fromChild[0]);
    fcntl(toChild[1], F_SETFL, O_NONBLOCK);
    pid_t pid = Start(environment, toChild[0], fromChild[1]);
    childInput.Close();
    childOutput.Close();
    if (pid < 0) {
        close(toChild[1]);
        return kRunNotStarted;
    }
    bool ended = Exchange(toChild[1], reader.Get(), body, bodyLength);
    if (!ended)
        kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return ended ? kRunAnswered : kRunTimedOut;
}
