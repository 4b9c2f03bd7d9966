/*
 * Reads standard input, retrying when a signal interrupts; an error returns 0 like the end of
 * input, and Broken() tells them apart.
 */
#include "request/CStandardInput.h"

#include <errno.h>
#include <unistd.h>

size_t CStandardInput::Read(char* buffer, size_t size)
{
    for (;;) {
        ssize_t got = read(STDIN_FILENO, buffer, size);
        if (got >= 0)
            return static_cast<size_t>(got);
        if (errno != EINTR) {
            broken_ = true;
            return 0;
        }
    }
}
