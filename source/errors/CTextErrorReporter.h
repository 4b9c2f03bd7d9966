// Writes errors as text for the command line: one line each, "DETAIL:
// error: MESSAGE", warnings as their text, library messages as the library
// wrote them (it writes one message in several pieces).
#ifndef PELM_CTEXTERRORREPORTER_H
#define PELM_CTEXTERRORREPORTER_H

#include <stdio.h>

#include "errors/CErrorReporter.h"

class CTextErrorReporter : public CErrorReporter {
public:
    // out is borrowed and never closed.
    explicit CTextErrorReporter(FILE* out) : out_(out) {}
    virtual ~CTextErrorReporter() = default;

    void Report(const CErrorList& errors) override;

private:
    FILE* out_;
};

#endif
