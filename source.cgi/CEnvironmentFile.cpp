/*
 * Reads a settings file into one buffer, cuts it into lines in place and puts the results into the
 * process environment. Load runs ReadAll and then Parse, and replaces the object's state only when
 * both succeed. The entries point into text_, so the two are kept and released together. Apply
 * works on whatever the last successful Load left.
 */
#include "CEnvironmentFile.h"

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/CMallocString.h"

// Lets a caller of Entries walk to the null pointer even before a file has been loaded.
const char* const CEnvironmentFile::kNone[1] = {nullptr};

CEnvironmentFile::~CEnvironmentFile()
{
    free(entries_);
    free(text_);
}

// The whole file as a string, or null with problem set.
static char* ReadAll(const char* path, char* problem, size_t size)
{
    FILE* file = fopen(path, "r");
    if (file == nullptr) {
        snprintf(problem, size, "PELM_ENV_FILE %s: %s", path, strerror(errno));
        return nullptr;
    }
    // The extra byte serves twice: it shows that a file is too large, and it holds the terminator.
    // A file of 65536 bytes passes and is ended at index 65536; one of 65537 is refused.
    CMallocString text(static_cast<char*>(malloc(CEnvironmentFile::kMostBytes + 1)));
    size_t length = !text.IsNull() ? fread(text.Get(), 1, CEnvironmentFile::kMostBytes + 1, file) : 0;
    bool failed = ferror(file) != 0;
    fclose(file);
    if (text.IsNull() || failed || length > CEnvironmentFile::kMostBytes) {
        snprintf(problem, size, "PELM_ENV_FILE %s: %s", path,
                 text.IsNull() ? "out of memory" : failed ? "cannot be read" : "larger than 64 KiB");
        return nullptr;
    }
    text.Get()[length] = '\0';
    return text.Take();
}

static bool IsName(const char* name, size_t length)
{
    // The limit of 255 matches the 256-byte name buffer in Apply, terminator included.
    if (length == 0 || length > 255 || isdigit(static_cast<unsigned char>(name[0])))
        return false;
    for (size_t i = 0; i < length; i++) {
        if (!isalnum(static_cast<unsigned char>(name[i])) && name[i] != '_')
            return false;
    }
    return true;
}

// Drops one pair of quotes around the value of entry, in place.
static void Unquote(char* entry)
{
    // Parse has already found an "=" in the entry, so strchr can't return null. The first one
    // splits it; later ones belong to the value.
    char* value = strchr(entry, '=') + 1;
    size_t length = strlen(value);
    // A length of at least 2 keeps a lone quote from counting as a pair. For "x y" in quotes the
    // length is 5: three bytes move down and the terminator goes to index 3.
    if (length >= 2 && (value[0] == '"' || value[0] == '\'') && value[length - 1] == value[0]) {
        memmove(value, value + 1, length - 2);
        value[length - 2] = '\0';
    }
}

bool CEnvironmentFile::Parse(const char* path, char* text, char*** entries, int* count, char* problem,
                             size_t size)
{
    *entries = static_cast<char**>(calloc(kMostLines + 1, sizeof(char*)));
    // calloc zeroed one slot more than kMostLines, so the list ends in a null pointer even when
    // full.
    if (*entries == nullptr) {
        snprintf(problem, size, "PELM_ENV_FILE %s: out of memory", path);
        return false;
    }
    *count = 0;
    int number = 0;
    for (char* line = text; line != nullptr;) {
        char* end = strchr(line, '\n');
        if (end != nullptr)
            *end = '\0';
        // Blank and comment lines count too, so the number in the message is the line's place in
        // the file.
        number++;
        size_t length = strlen(line);
        if (length > 0 && line[length - 1] == '\r')
            line[--length] = '\0';
        // Only leading blanks are skipped: a space before "=" makes the name invalid, and trailing
        // spaces stay in the value.
        line += strspn(line, " \t");
        char* next = end != nullptr ? end + 1 : nullptr;
        if (line[0] == '\0' || line[0] == '#') {
            line = next;
            continue;
        }
        const char* equals = strchr(line, '=');
        if (equals == nullptr || !IsName(line, static_cast<size_t>(equals - line)) || *count == kMostLines) {
            snprintf(problem, size, "PELM_ENV_FILE %s: line %d is not NAME=value", path, number);
            free(*entries);
            *entries = nullptr;
            return false;
        }
        Unquote(line);
        (*entries)[(*count)++] = line;
        line = next;
    }
    return true;
}

bool CEnvironmentFile::Load(const char* path, char* problem, size_t size)
{
    CMallocString text(ReadAll(path, problem, size));
    if (text.IsNull())
        return false;
    char** entries = nullptr;
    int count = 0;
    if (!Parse(path, text.Get(), &entries, &count, problem, size))
        return false;
    // The old buffers are freed only now, when nothing can fail any more.
    free(entries_);
    free(text_);
    text_ = text.Take();
    entries_ = entries;
    count_ = count;
    return true;
}

bool CEnvironmentFile::Apply() const
{
    for (int i = 0; i < count_; i++) {
        const char* equals = strchr(entries_[i], '=');
        char name[256];
        size_t length = static_cast<size_t>(equals - entries_[i]);
        if (length >= sizeof name)
            return false;
        memcpy(name, entries_[i], length);
        name[length] = '\0';
        // setenv copies the strings, so a later Load may free text_. It overwrites, so the last of
        // several lines with one name wins.
        if (setenv(name, equals + 1, 1) != 0)
            return false;
    }
    return true;
}
