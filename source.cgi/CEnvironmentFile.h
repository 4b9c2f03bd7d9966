// The settings file that PELM_ENV_FILE names: one NAME=value a line, blank
// lines and lines starting with "#" ignored, a value in one pair of double
// or single quotes taken without them. Its values win over the process's
// environment; a pool's master reads it again on SIGHUP.
#ifndef PELM_CENVIRONMENTFILE_H
#define PELM_CENVIRONMENTFILE_H

#include <stddef.h>

class CEnvironmentFile {
public:
    static const size_t kMostBytes = 1u << 16;
    static const int kMostLines = 1024;

    CEnvironmentFile() : text_(nullptr), entries_(nullptr), count_(0) {}
    ~CEnvironmentFile();

    // Reads the file; false with the reason, naming the file and the line,
    // in problem. A file already loaded is replaced only on success.
    bool Load(const char* path, char* problem, size_t size);
    // "NAME=value" strings ended by a null pointer; never null.
    const char* const* Entries() const { return entries_ != nullptr ? entries_ : kNone; }
    // Puts every entry into the process environment; false when out of
    // memory.
    bool Apply() const;

    CEnvironmentFile(const CEnvironmentFile&) = delete;
    CEnvironmentFile& operator=(const CEnvironmentFile&) = delete;

private:
    static const char* const kNone[1];

    // Takes text (owned) apart into entries in place; false with problem.
    bool Parse(const char* path, char* text, char*** entries, int* count, char* problem, size_t size);

    char* text_;
    char** entries_;
    int count_;
};

#endif
