/*
 * Makes chosen mkdir calls fail a limited number of times: FailMkdir stores the request, and
 * __wrap_mkdir uses it up.
 */
#include "MkdirFaults.h"

#include <errno.h>
#include <string>
#include <string.h>
#include <sys/stat.h>

extern "C" int __real_mkdir(const char* path, mode_t mode);
extern "C" int __wrap_mkdir(const char* path, mode_t mode);

namespace {

std::string g_prefix;
int g_error = 0;
int g_count = 0;

}  // namespace

void FailMkdir(const char* prefix, int error, int count)
{
    g_prefix = prefix;
    g_error = error;
    g_count = count;
}

int __wrap_mkdir(const char* path, mode_t mode)
{
    // With prefix "/t/x", "/t/x.1" fails but "/t/x/a" passes; only a failed call lowers the count.
    if (g_count > 0 && strncmp(path, g_prefix.c_str(), g_prefix.size()) == 0 &&
        strchr(path + g_prefix.size(), '/') == nullptr) {
        g_count--;
        errno = g_error;
        return -1;
    }
    return __real_mkdir(path, mode);
}
