/*
 * Owns copies of an error's texts and remembers whether both could be made.
 */
#include "errors/CErrorEntry.h"

#include <stdlib.h>
#include <string.h>

// Clears *ok on failure but never sets it, so one flag serves both copies; a null text is no
// failure.
static char* CopyText(const char* text, bool* ok)
{
    if (text == nullptr)
        return nullptr;
    char* copy = strdup(text);
    if (copy == nullptr)
        *ok = false;
    return copy;
}

CErrorEntry::CErrorEntry(EError code, const char* message, const char* detail)
    : code_(code), message_(nullptr), detail_(nullptr), complete_(true)
{
    message_ = CopyText(message, &complete_);
    detail_ = CopyText(detail, &complete_);
}

CErrorEntry::~CErrorEntry()
{
    free(message_);
    free(detail_);
}

bool CErrorEntry::IsComplete() const
{
    return complete_;
}
