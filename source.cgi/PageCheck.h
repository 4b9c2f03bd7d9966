// pelm.cgi --check PAGE...: reads pages the way serving them does and
// writes what their author can mend, one finding a line with its file and
// line, on standard output.
#ifndef PELM_PAGECHECK_H
#define PELM_PAGECHECK_H

// The exit status: 0 when nothing was found in any page, 1 otherwise, 2
// when no page was named.
int CheckPages(int count, char** pages);

#endif
