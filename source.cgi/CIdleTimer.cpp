/*
 * Ends a blocked read by shutting its socket down from a timer signal. Start() stores the
 * descriptor and arms the timer; OnIdle() shuts the socket for reading if the timer fires before
 * Stop(). g_waitedOn is shared by the whole process, so only one wait can run at a time.
 */
#include "CIdleTimer.h"

#include <errno.h>
#include <signal.h>
#include <sys/socket.h>

// The connection being waited on, for the signal handler; -1 for none.
static volatile int g_waitedOn = -1;

static void OnIdle(int)
{
    // shutdown() may change errno, which the interrupted code may still need.
    int saved = errno;
    int connection = g_waitedOn;
    if (connection >= 0)
        shutdown(connection, SHUT_RD);
    errno = saved;
}

CIdleTimer::~CIdleTimer()
{
    if (made_)
        timer_delete(timer_);
}

bool CIdleTimer::Setup(unsigned seconds)
{
    seconds_ = seconds;
    if (seconds_ == 0)
        return true;
    struct sigaction action = {};
    action.sa_handler = OnIdle;
    // Reads are ended by the shutdown, so nothing else needs interrupting.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    struct sigevent event = {};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGVTALRM;
    if (sigaction(SIGVTALRM, &action, nullptr) != 0 || timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0)
        return false;
    made_ = true;
    return true;
}

void CIdleTimer::Start(int connection)
{
    if (!made_)
        return;
    // Set before the timer is armed, and cleared only after it is disarmed, so the handler finds
    // the right descriptor.
    g_waitedOn = connection;
    struct itimerspec when = {};
    when.it_value.tv_sec = static_cast<time_t>(seconds_);
    timer_settime(timer_, 0, &when, nullptr);
}

void CIdleTimer::Stop()
{
    if (!made_)
        return;
    // A zero it_value disarms the timer.
    struct itimerspec never = {};
    timer_settime(timer_, 0, &never, nullptr);
    g_waitedOn = -1;
}
