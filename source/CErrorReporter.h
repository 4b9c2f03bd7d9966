// The process-wide error sink and the functions through which every part of
// the program raises numbered errors.
#ifndef PELM_CERRORREPORTER_H
#define PELM_CERRORREPORTER_H

// Code -1 marks a message of the XML or XSLT library. Code -2 notes, after
// error 11, that the file was held by another request for the whole wait:
// the request may well succeed when tried again. Code -3 refuses a request
// whose method a modifications command does not accept; its detail is the
// list of the methods it does accept. Code -4 says, after the error that a
// stored file caused, why the file could not be used. Code -5 is for the
// error log only: where in the page the failing part stands.
enum {
    kLogOnly = -5,
    kStoredFileCause = -4,
    kMethodNotAllowed = -3,
    kLockedFile = -2,
    kLibraryMessage = -1,
    kComputedHeaderInvalid = 36,
    kLastErrorCode = 36
};

class CErrorReporter {
public:
    virtual void Add(int code, const char* message, const char* detail) = 0;
    virtual void Report() = 0;
    // A problem that does not fail the request: only logged, never shown.
    virtual void Warn(const char* text) { (void)text; }

protected:
    // Never destroyed through this interface.
    ~CErrorReporter() = default;
};

void InstallErrorReporter(CErrorReporter* reporter);
void ResetLibraryErrorHandlers();
void RaiseError(int code);
void RaiseErrorDetail(int code, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void ReportErrors();
// Formats a warning into 1024 bytes and hands it to the sink's Warn.
void RaiseWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LibraryErrorHandler(void* context, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Errors and library messages raised so far by the process, so that a step
// can tell whether it raised any.
unsigned long RaisedCount();

// The message of a code 0 to kLastErrorCode or of one of the notes above, or
// null.
const char* ErrorMessage(int code);

// Error 1 with the reporting source position as detail.
#define RAISE_OUT_OF_MEMORY() RaiseErrorDetail(1, "%s(%d)", __FILE__, __LINE__)

#endif
