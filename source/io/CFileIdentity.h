// What tells one version of a file from another without reading it: device,
// inode, size, mode, and the times of the last modification and status
// change (SameContent: all but the status change). A file that cannot be examined has the identity "absent", equal
// only to another absent one.
#ifndef PELM_CFILEIDENTITY_H
#define PELM_CFILEIDENTITY_H

#include <stddef.h>
#include <sys/stat.h>
#include <time.h>

class CFileIdentity {
public:
    CFileIdentity() : status_(), present_(false) {}

    // False when the file cannot be examined; the identity is then absent.
    bool Read(const char* path);
    bool IsPresent() const { return present_; }
    // The same for an open file.
    bool ReadOpen(int descriptor);
    bool operator==(const CFileIdentity& other) const;
    bool operator!=(const CFileIdentity& other) const { return !(*this == other); }
    // The same content by what changes it: the inode (a commit always puts
    // a new one in place), size, mode and modification time. The status
    // change time and link count are left out: a link to the old content
    // made at the start of a commit changes both, and a shared file system
    // updates the status time of its own accord, while the content stays.
    bool SameContent(const CFileIdentity& other) const;
    // The file's status changed in the second of moment or the one before:
    // a change of the same size within the same clock tick of the file
    // system may still follow and leave the identity as it is.
    bool ChangedNear(time_t moment) const;
    // Seconds of the last modification; 0 when absent.
    time_t ModifiedAt() const { return present_ ? status_.st_mtim.tv_sec : 0; }
    // Bytes; 0 when absent.
    size_t Size() const { return present_ ? static_cast<size_t>(status_.st_size) : 0; }

private:
    struct stat status_;
    bool present_;
};

#endif
