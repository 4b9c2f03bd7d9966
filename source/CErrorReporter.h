// The process-wide error sink and the functions through which every part of
// the program raises numbered errors.
#ifndef PELM_CERRORREPORTER_H
#define PELM_CERRORREPORTER_H

// Code -1 marks a message of the XML or XSLT library.
enum { kLibraryMessage = -1, kLastErrorCode = 32 };

class CErrorReporter {
public:
    virtual void Add(int code, const char* message, const char* detail) = 0;
    virtual void Report() = 0;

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
void LibraryErrorHandler(void* context, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Errors and library messages raised so far by the process, so that a step
// can tell whether it raised any.
unsigned long RaisedCount();

// The message of a code 0 to kLastErrorCode, or null.
const char* ErrorMessage(int code);

// Error 1 with the reporting source position as detail.
#define RAISE_OUT_OF_MEMORY() RaiseErrorDetail(1, "%s(%d)", __FILE__, __LINE__)

#endif
