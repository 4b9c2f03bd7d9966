/*
 * Builds the variable list for a CGI program, one malloc'd "NAME=value" string per name. Inherit
 * filters this process's environment and feeds Set, which either appends an entry or rewrites the
 * one Find returns. The list ends in null once a first entry is in it; before that Entries() is
 * null. A failed Set drops its value and leaves the rest as it was, so callers can check
 * IsComplete once at the end.
 */
#include "CCgiEnvironment.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/CMallocString.h"

CCgiEnvironment::~CCgiEnvironment()
{
    for (size_t i = 0; i < count_; i++)
        free(entries_[i]);
    free(entries_);
}

char** CCgiEnvironment::Find(const char* name, size_t length) const
{
    for (size_t i = 0; i < count_; i++) {
        // The '=' test keeps HTTP_A from matching HTTP_ACCEPT.
        if (strncmp(entries_[i], name, length) == 0 && entries_[i][length] == '=')
            return &entries_[i];
    }
    return nullptr;
}

// Room for one more entry and the null that ends the list.
bool CCgiEnvironment::Grow()
{
    if (count_ + 2 <= capacity_)
        return true;
    size_t wanted = capacity_ == 0 ? 32 : capacity_ * 2;
    char** grown = static_cast<char**>(realloc(entries_, wanted * sizeof *grown));
    if (grown == nullptr)
        return false;
    entries_ = grown;
    capacity_ = wanted;
    return true;
}

void CCgiEnvironment::Set(const char* name, const char* value)
{
    size_t nameLength = strlen(name);
    char** existing = Find(name, nameLength);
    const char* before = existing != nullptr ? *existing + nameLength + 1 : nullptr;
    // Setting HTTP_X to b over HTTP_X=a needs 6 + 1 + 3 + 1 + 1 = 12 bytes: "HTTP_X=a, b" and its
    // NUL.
    size_t length = nameLength + 1 + (before != nullptr ? strlen(before) + 2 : 0) + strlen(value) + 1;
    CMallocString entry(static_cast<char*>(malloc(length)));
    // A joined value reuses its slot, so only a new name needs room.
    if (entry.IsNull() || (existing == nullptr && !Grow())) {
        failed_ = true;
        return;
    }
    if (before != nullptr)
        snprintf(entry.Get(), length, "%s=%s, %s", name, before, value);
    else
        snprintf(entry.Get(), length, "%s=%s", name, value);
    if (existing != nullptr) {
        free(*existing);
        *existing = entry.Take();
        return;
    }
    entries_[count_++] = entry.Take();
    entries_[count_] = nullptr;
}

static bool IsInherited(const char* entry)
{
    static const char* const kNames[] = {"PATH=", "TZ=", "LANG=", "ASAN_OPTIONS=", "UBSAN_OPTIONS=",
                                         "LSAN_OPTIONS=", "PELM_"};
    for (const char* name : kNames) {
        // Names listed with '=' match one whole name, while PELM_ matches whatever starts with it.
        if (strncmp(entry, name, strlen(name)) == 0)
            return true;
    }
    return false;
}

void CCgiEnvironment::Inherit(char** environment)
{
    for (char** entry = environment; *entry != nullptr; entry++) {
        const char* equals = strchr(*entry, '=');
        if (equals == nullptr || !IsInherited(*entry))
            continue;
        char name[256];
        size_t length = static_cast<size_t>(equals - *entry);
        if (length >= sizeof name)
            continue;
        memcpy(name, *entry, length);
        name[length] = '\0';
        Set(name, equals + 1);
    }
}
