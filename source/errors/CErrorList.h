// The errors, library messages and warnings raised during one request (or
// one command-line check), in the order they were raised. The request's
// context owns one and installs it as the place where raised errors go, so
// no request can see another's.
#ifndef PELM_CERRORLIST_H
#define PELM_CERRORLIST_H

#include "errors/CErrorEntry.h"
#include "base/CList.h"
#include "errors/ErrorTable.h"

class CErrorList {
public:
    // Copies message and detail; an entry that cannot be kept is dropped,
    // since there is nowhere left to report that.
    void Add(EError error, const char* message, const char* detail);

    const CErrorEntry* First() const { return static_cast<const CErrorEntry*>(entries_.First()); }
    bool IsEmpty() const { return entries_.IsEmpty(); }

private:
    CList entries_;
};

#endif
