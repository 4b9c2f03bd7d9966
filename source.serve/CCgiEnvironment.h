// The environment of one page's CGI run: "NAME=value" strings, ending in
// a null entry, as posix_spawn takes them.
#ifndef PELM_CCGIENVIRONMENT_H
#define PELM_CCGIENVIRONMENT_H

#include <stddef.h>

class CCgiEnvironment {
public:
    CCgiEnvironment() : entries_(nullptr), count_(0), capacity_(0), failed_(false) {}
    ~CCgiEnvironment();
    CCgiEnvironment(const CCgiEnvironment&) = delete;
    CCgiEnvironment& operator=(const CCgiEnvironment&) = delete;

    // Adds NAME=value; a name given twice gets its values joined by ", "
    // (repeated request headers). A failed allocation is remembered.
    void Set(const char* name, const char* value);
    // The entries of this process's own environment that a page's run
    // needs: the search path, the time zone, the program's own settings
    // (PELM_*) and sanitizer options.
    void Inherit(char** environment);

    // False when any Set ran out of memory.
    bool IsComplete() const { return !failed_; }
    char* const* Entries() const { return entries_; }

private:
    char** Find(const char* name, size_t length) const;
    bool Grow();

    char** entries_;  // owned, each entry owned; null-terminated
    size_t count_;
    size_t capacity_;
    bool failed_;
};

#endif
