#include "CFcgiInput.h"

#include <limits.h>

size_t CFcgiInput::Read(char* buffer, size_t size)
{
    int wanted = size < INT_MAX ? static_cast<int>(size) : INT_MAX;
    // However slowly the client sends, one read ends within the idle time.
    if (idle_ != nullptr)
        idle_->Start(connection_);
    int got = FCGX_GetStr(buffer, wanted, stream_);
    if (idle_ != nullptr)
        idle_->Stop();
    if (got <= 0)
        return 0;
    taken_ += static_cast<size_t>(got);
    return static_cast<size_t>(got);
}
