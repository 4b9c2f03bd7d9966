// The time a request may take (PELM_REQUEST_TIMEOUT). Armed when the request
// starts; when it runs out, a process-wide flag is set, a transform in
// progress is stopped, and the request's input is cut, so that a read of a
// slow client's body ends at once. The request then fails with kErrDeadline
// at its next safe point: before each task, and before a command commits.
// Nothing here interrupts a commit in progress: the store checks no flag once
// it commits, and a pool's master, which kills a worker that overran its
// deadline, waits while the worker's commit flag is set.
#ifndef PELM_CDEADLINE_H
#define PELM_CDEADLINE_H

#include <libxslt/xsltInternals.h>

class CDeadline {
public:
    // Clears the flag and arms the deadline for seconds from now (0: none);
    // input is the descriptor the request's body comes from (-1: none).
    // False when the timer could not be set.
    static bool Arm(unsigned seconds, int input);
    // Stops the timer; the flag stays as it is until the next Arm.
    static void Disarm();
    static bool Reached();
    // A safe point: false with kErrDeadline raised once the deadline passed.
    static bool Check();

    // While one lives, the deadline stops its transform.
    class CTransform {
    public:
        explicit CTransform(xsltTransformContextPtr context);
        ~CTransform();
        CTransform(const CTransform&) = delete;
        CTransform& operator=(const CTransform&) = delete;
    };

    // While one lives, a commit is in progress, and the shared flag (see
    // ShareCommitFlag) says so.
    class CCommit {
    public:
        CCommit();
        ~CCommit();
        CCommit(const CCommit&) = delete;
        CCommit& operator=(const CCommit&) = delete;
    };

    // Where commits in progress are counted for another process to see
    // (borrowed, in shared memory); null: nowhere.
    static void ShareCommitFlag(volatile int* flag);

private:
    CDeadline() = delete;
};

#endif
