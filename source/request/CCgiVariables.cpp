/*
 * Looks up a request variable by a linear scan and returns a pointer into the borrowed string.
 */
#include "request/CCgiVariables.h"

#include <string.h>

const char* CCgiVariables::Get(const char* name) const
{
    if (variables_ == nullptr)
        return nullptr;
    size_t length = strlen(name);
    for (const char* const* variable = variables_; *variable != nullptr; variable++) {
        // The equals sign must follow at once, so that a longer name with the same beginning does
        // not match.
        if (strncmp(*variable, name, length) == 0 && (*variable)[length] == '=')
            return *variable + length + 1;
    }
    return nullptr;
}
