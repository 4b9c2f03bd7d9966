// One run of pelm.cgi as a CGI program: the request's environment, its body
// on standard input, and everything it writes to standard output collected.
// Its standard error is this server's, where its error log lines belong.
#ifndef PELM_CPAGERUN_H
#define PELM_CPAGERUN_H

#include <sys/types.h>

#include "CByteBuffer.h"

enum EPageRunResult {
    kRunAnswered,    // the program ran and ended; Output() holds what it wrote
    kRunNotStarted,  // it could not be started (or no memory)
    kRunTimedOut,    // it did not end in time and was killed
};

class CPageRun {
public:
    // program: the path of pelm.cgi (borrowed).
    explicit CPageRun(const char* program) : program_(program) {}

    EPageRunResult Execute(char* const* environment, const char* body, size_t bodyLength);
    const CByteBuffer& Output() const { return output_; }

private:
    pid_t Start(char* const* environment, int input, int output);
    bool Exchange(int input, int output, const char* body, size_t bodyLength);

    const char* program_;
    CByteBuffer output_;
};

#endif
