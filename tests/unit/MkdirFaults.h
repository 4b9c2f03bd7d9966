// Faults of mkdir for the unit tests, which link with the linker's wrap of
// mkdir: every call of the program and of the tests reaches __wrap_mkdir,
// which fails the calls asked for here and passes all others on.
#ifndef PELM_MKDIRFAULTS_H
#define PELM_MKDIRFAULTS_H

// The next count calls of mkdir whose path begins with prefix, in the same
// directory (no slash after it), fail with error: a lock and its scratch
// names, not what is made inside them. Count 0 ends the faults.
void FailMkdir(const char* prefix, int error, int count);

// Ends the faults when it leaves scope, also at a failed assertion.
class ScopedMkdirFaults {
public:
    ScopedMkdirFaults(const char* prefix, int error, int count) { FailMkdir(prefix, error, count); }
    ~ScopedMkdirFaults() { FailMkdir("", 0, 0); }
    ScopedMkdirFaults(const ScopedMkdirFaults&) = delete;
    ScopedMkdirFaults& operator=(const ScopedMkdirFaults&) = delete;
};

#endif
