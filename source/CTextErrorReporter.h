// An error sink for the command line: every error and warning is written
// at once as text, and counted.
#ifndef PELM_CTEXTERRORREPORTER_H
#define PELM_CTEXTERRORREPORTER_H

#include <stdio.h>

#include "CErrorReporter.h"

class CTextErrorReporter : public CErrorReporter {
public:
    // out is borrowed and never closed.
    explicit CTextErrorReporter(FILE* out);
    virtual ~CTextErrorReporter() = default;

    // "message (detail)" on a line; library messages as they come, since
    // the library writes one message in several pieces.
    void Add(EError code, const char* message, const char* detail) override;
    // Nothing: everything was written when it was added.
    void Report() override;
    void Warn(const char* text) override;

    unsigned long Count() const { return count_; }

private:
    FILE* out_;
    unsigned long count_;
};

#endif
