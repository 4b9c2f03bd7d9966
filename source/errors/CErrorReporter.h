// Where raised errors go, and the interface of what writes them out. Every
// part of the program raises named errors through the functions below; they
// reach the error list that the current request's context installed, the
// one piece of request state that stays process-wide, because the raise
// sites and the libraries' generic error callbacks have no context to hand.
#ifndef PELM_CERRORREPORTER_H
#define PELM_CERRORREPORTER_H

#include "errors/CErrorList.h"
#include "errors/ErrorTable.h"

// Writes a request's errors out: the error page and the log, or text for
// the command line.
class CErrorReporter {
public:
    virtual void Report(const CErrorList& errors) = 0;

protected:
    // Never destroyed through this interface.
    ~CErrorReporter() = default;
};

// errors: borrowed until replaced; null drops whatever is raised. Also
// routes the libraries' generic error callbacks here.
void InstallErrorList(CErrorList* errors);
void ResetLibraryErrorHandlers();
void RaiseError(EError error);
void RaiseErrorDetail(EError error, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// An error whose text the raise site composes (in place of the row's
// message), with an optional plain-text detail.
void RaiseErrorText(EError error, const char* text, const char* detail);
// A problem that fails nothing, formatted into 1024 bytes: only logged,
// never shown on the error page.
void RaiseWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same for something mended on the way: logged whether the request
// fails or not.
void RaiseNotice(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LibraryErrorHandler(void* context, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Out of memory, with the reporting source position as detail.
#define RAISE_OUT_OF_MEMORY() RaiseErrorDetail(kErrOutOfMemory, "%s(%d)", __FILE__, __LINE__)

#endif
