// The process-wide error sink and the functions through which every part of
// the program raises numbered errors.
#ifndef PELM_CERRORREPORTER_H
#define PELM_CERRORREPORTER_H

#include "ErrorTable.h"

class CErrorReporter {
public:
    // message: the row's text, or the library's for a library message.
    virtual void Add(EError error, const char* message, const char* detail) = 0;
    virtual void Report() = 0;
    // A problem that does not fail the request: only logged, never shown.
    virtual void Warn(const char* text) { (void)text; }

protected:
    // Never destroyed through this interface.
    ~CErrorReporter() = default;
};

void InstallErrorReporter(CErrorReporter* reporter);
void ResetLibraryErrorHandlers();
void RaiseError(EError error);
void RaiseErrorDetail(EError error, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void ReportErrors();
// Formats a warning into 1024 bytes and hands it to the sink's Warn.
void RaiseWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LibraryErrorHandler(void* context, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Out of memory, with the reporting source position as detail.
#define RAISE_OUT_OF_MEMORY() RaiseErrorDetail(kErrOutOfMemory, "%s(%d)", __FILE__, __LINE__)

#endif
