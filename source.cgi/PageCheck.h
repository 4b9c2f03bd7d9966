// pelm.cgi --check PAGE...: reads pages the way serving them does and
// writes what their author can mend on standard output, one problem a line:
// "FILE:LINE: error: text" or "FILE:LINE: warning: text", the parser's
// problems among them.
#ifndef PELM_PAGECHECK_H
#define PELM_PAGECHECK_H

// The exit status: 0 when no page has an error (warnings alone leave it 0),
// 1 otherwise, 2 when no page was named. DOCUMENT_ROOT of the environment,
// when set, roots the hrefs that begin with a slash.
int CheckPages(int count, char** pages);

#endif
