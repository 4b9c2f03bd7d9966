// The Status line of a response: which of a view's header lines is written.
#ifndef PELM_STATUSLINE_H
#define PELM_STATUSLINE_H

#include "base/CList.h"

// Leaves one Status line among the header tasks (CHeaderTask) that were
// executed: a computed line that gave a value replaces every literal one;
// among lines of the same kind the last one stands. The others are
// suppressed.
void ChooseStatusLine(const CList& headerTasks);

#endif
