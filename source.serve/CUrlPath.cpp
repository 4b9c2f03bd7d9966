#include "CUrlPath.h"

#include <stdlib.h>
#include <string.h>

CUrlPath::~CUrlPath()
{
    free(path_);
    free(query_);
}

static int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes length bytes of text into out (room for length + 1 bytes).
// "+" stays "+": it means a space only in a query.
static bool Decode(const char* text, size_t length, char* out)
{
    size_t n = 0;
    for (size_t i = 0; i < length; i++) {
        if (text[i] != '%') {
            out[n++] = text[i];
            continue;
        }
        int high = i + 2 < length ? HexValue(text[i + 1]) : -1;
        int low = high >= 0 ? HexValue(text[i + 2]) : -1;
        if (low < 0 || (high == 0 && low == 0))
            return false;
        out[n++] = static_cast<char>(high * 16 + low);
        i += 2;
    }
    out[n] = '\0';
    return true;
}

bool CUrlPath::Setup(const char* target)
{
    if (target == nullptr || target[0] != '/')
        return false;
    const char* mark = strchr(target, '?');
    size_t length = mark != nullptr ? static_cast<size_t>(mark - target) : strlen(target);
    path_ = static_cast<char*>(malloc(length + 1));
    query_ = strdup(mark != nullptr ? mark + 1 : "");
    return path_ != nullptr && query_ != nullptr && Decode(target, length, path_);
}
