#include "io/CFileIdentity.h"

static bool SameTime(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool CFileIdentity::Read(const char* path)
{
    present_ = stat(path, &status_) == 0;
    if (!present_)
        status_ = {};
    return present_;
}

bool CFileIdentity::ReadOpen(int descriptor)
{
    present_ = fstat(descriptor, &status_) == 0;
    if (!present_)
        status_ = {};
    return present_;
}

// The status change time covers what the others miss, such as a rewrite
// whose modification time was set back; the mode, a change of permissions
// within the same clock tick.
bool CFileIdentity::operator==(const CFileIdentity& other) const
{
    if (present_ != other.present_)
        return false;
    return status_.st_dev == other.status_.st_dev && status_.st_ino == other.status_.st_ino &&
           status_.st_size == other.status_.st_size && status_.st_mode == other.status_.st_mode &&
           SameTime(status_.st_mtim, other.status_.st_mtim) && SameTime(status_.st_ctim, other.status_.st_ctim);
}

bool CFileIdentity::SameContent(const CFileIdentity& other) const
{
    if (present_ != other.present_)
        return false;
    return status_.st_dev == other.status_.st_dev && status_.st_ino == other.status_.st_ino &&
           status_.st_size == other.status_.st_size && status_.st_mode == other.status_.st_mode &&
           SameTime(status_.st_mtim, other.status_.st_mtim);
}

bool CFileIdentity::ChangedNear(time_t moment) const
{
    return present_ && (status_.st_ctim.tv_sec + 2 > moment || status_.st_mtim.tv_sec + 2 > moment);
}
