// pelm.cgi --locks [--break] DIR: lists what the store keeps beside the
// stored files under DIR (locks with their owners and the age of their last
// renewal, names that locks are built and taken apart under, new contents
// inside locks, commit records and the old contents they keep), one a line;
// with --break, breaks the locks whose owner is gone or whose lease ran out,
// and only those, as a writer would, and finishes the commits they left.
#ifndef PELM_LOCKLISTING_H
#define PELM_LOCKLISTING_H

// Exit status 0; 1 when DIR cannot be read or a lock that may be broken
// could not be; 2 for a wrong command line.
int ListLocks(int count, char** arguments);

#endif
