#include "server/CDeadline.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "errors/CErrorReporter.h"

static volatile sig_atomic_t g_reached = 0;
static xsltTransformContextPtr volatile g_transform = nullptr;
static volatile int g_input = -1;
static volatile int* volatile g_commitFlag = nullptr;
static bool g_timerMade = false;
static timer_t g_timer;

// A socket is shut for reading, which wakes a blocked read with the end of
// the stream and leaves the answer's way open; a pipe or file is replaced
// by an empty one. Only async-signal-safe calls.
static void CutInput(int input)
{
    if (shutdown(input, SHUT_RD) == 0 || errno != ENOTSOCK)
        return;
    int empty = open("/dev/null", O_RDONLY);
    if (empty < 0)
        return;
    dup2(empty, input);
    close(empty);
}

// What a stop asks of the XSLT library: it looks at the state between
// instructions and ends the transform without a result. The library this
// program is built with has no call for it, so the state is set here.
static void StopTransformation(xsltTransformContextPtr transform)
{
    transform->state = XSLT_STATE_STOPPED;
}

static void OnDeadline(int)
{
    int saved = errno;
    g_reached = 1;
    // The transform looks at its state between instructions.
    xsltTransformContextPtr transform = g_transform;
    if (transform != nullptr)
        StopTransformation(transform);
    int input = g_input;
    g_input = -1;
    if (input >= 0)
        CutInput(input);
    errno = saved;
}

// Restarted calls: a signal must not fail the writes of the answer or of a
// commit; reads are ended by cutting their input instead.
static bool MakeTimer()
{
    if (g_timerMade)
        return true;
    struct sigaction action = {};
    action.sa_handler = OnDeadline;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    struct sigevent event = {};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGALRM;
    if (sigaction(SIGALRM, &action, nullptr) != 0 || timer_create(CLOCK_MONOTONIC, &event, &g_timer) != 0)
        return false;
    g_timerMade = true;
    return true;
}

bool CDeadline::Arm(unsigned seconds, int input)
{
    Disarm();
    g_reached = 0;
    if (seconds == 0)
        return true;
    if (!MakeTimer())
        return false;
    g_input = input;
    struct itimerspec when = {};
    when.it_value.tv_sec = static_cast<time_t>(seconds);
    return timer_settime(g_timer, 0, &when, nullptr) == 0;
}

void CDeadline::Disarm()
{
    if (g_timerMade) {
        struct itimerspec never = {};
        timer_settime(g_timer, 0, &never, nullptr);
    }
    g_input = -1;
}

bool CDeadline::Reached()
{
    return g_reached != 0;
}

bool CDeadline::Check()
{
    if (g_reached == 0)
        return true;
    RaiseError(kErrDeadline);
    return false;
}

CDeadline::CTransform::CTransform(xsltTransformContextPtr context)
{
    g_transform = context;
    // Reached before the transform began: it stops at its first step.
    if (g_reached != 0)
        StopTransformation(context);
}

CDeadline::CTransform::~CTransform()
{
    g_transform = nullptr;
}

void CDeadline::ShareCommitFlag(volatile int* flag)
{
    g_commitFlag = flag;
}

CDeadline::CCommit::CCommit()
{
    volatile int* flag = g_commitFlag;
    if (flag != nullptr)
        __atomic_add_fetch(flag, 1, __ATOMIC_SEQ_CST);
}

CDeadline::CCommit::~CCommit()
{
    volatile int* flag = g_commitFlag;
    if (flag != nullptr)
        __atomic_sub_fetch(flag, 1, __ATOMIC_SEQ_CST);
}
