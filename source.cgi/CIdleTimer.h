// How long a FastCGI connection may take to deliver what the process waits
// for: the records of a request's head, or one read of its body. The time
// counts from the start of the wait, not from the last byte, so a client
// that trickles a byte now and then holds the process no longer than one
// that sends nothing. When it runs out, the connection is shut for reading:
// the blocked read, or the next one, ends as at the end of the stream.
#ifndef PELM_CIDLETIMER_H
#define PELM_CIDLETIMER_H

#include <time.h>

class CIdleTimer {
public:
    CIdleTimer() : seconds_(0), made_(false), timer_() {}
    ~CIdleTimer();

    // seconds 0: no limit. False when the timer could not be made.
    bool Setup(unsigned seconds);
    // The wait on connection begins.
    void Start(int connection);
    void Stop();

    CIdleTimer(const CIdleTimer&) = delete;
    CIdleTimer& operator=(const CIdleTimer&) = delete;

private:
    unsigned seconds_;
    bool made_;
    timer_t timer_;
};

#endif
