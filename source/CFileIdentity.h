// What tells one version of a file from another without reading it: device,
// inode, size, mode, and the times of the last modification and status
// change.
#ifndef PELM_CFILEIDENTITY_H
#define PELM_CFILEIDENTITY_H

#include <sys/stat.h>
#include <time.h>

class CFileIdentity {
public:
    CFileIdentity() : status_() {}

    // False when the file cannot be examined.
    bool Read(const char* path);
    // The same for an open file.
    bool ReadOpen(int descriptor);
    bool operator==(const CFileIdentity& other) const;
    bool operator!=(const CFileIdentity& other) const { return !(*this == other); }
    // The file's status changed in the second of moment or the one before:
    // a change of the same size within the same clock tick of the file
    // system may still follow and leave the identity as it is.
    bool ChangedNear(time_t moment) const;

private:
    struct stat status_;
};

#endif
