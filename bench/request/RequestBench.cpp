// Benchmark driver: parses the request of its CGI environment and standard
// input as pelm.cgi does, and prints the field count, the parse and release
// times and the peak memory on one line.
#include <new>
#include <stdio.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include "request/CRequest.h"

static double Seconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

int main()
{
    CEncodingHandlers kept;
    CCgiVariables variables(environ);
    CRequest* request =
        new (std::nothrow) CRequest(variables, nullptr, CRequestLimits().FromVariables(variables), &kept);
    if (request == nullptr)
        return 1;
    double start = Seconds();
    bool parsed = request->Parse();
    double parseEnd = Seconds();
    size_t fields = request->Fields().Count();
    double releaseStart = Seconds();
    delete request;
    double releaseEnd = Seconds();
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    printf("parsed=%d fields=%zu parse_s=%.4f release_s=%.4f peak_kib=%ld\n", parsed ? 1 : 0, fields,
           parseEnd - start, releaseEnd - releaseStart, usage.ru_maxrss);
    return parsed ? 0 : 1;
}
