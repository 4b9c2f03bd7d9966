/*
 * Turns raise calls and the messages of libxml2 and libxslt into entries of the one list that
 * g_errors points to. InstallErrorList has to run first: until then, or after it was given null,
 * raised problems are dropped. The printf-style functions meet in AddFormatted, while RaiseError
 * and RaiseErrorText add their entry directly.
 */
#include "errors/CErrorReporter.h"

#include <libxml/xmlerror.h>
#include <libxslt/xsltutils.h>
#include <stdarg.h>
#include <stdio.h>

static CErrorList* g_errors = nullptr;

void InstallErrorList(CErrorList* errors)
{
    g_errors = errors;
    xmlSetGenericErrorFunc(nullptr, LibraryErrorHandler);
    // libxslt keeps a handler of its own beside libxml2's, so without this call its messages would
    // bypass the list.
    xsltSetGenericErrorFunc(nullptr, LibraryErrorHandler);
}

void ResetLibraryErrorHandlers()
{
    // A null handler puts each library back on its default, which prints to standard error;
    // g_errors keeps its value.
    xmlSetGenericErrorFunc(nullptr, nullptr);
    xsltSetGenericErrorFunc(nullptr, nullptr);
}

// Formats into size bytes (cut to fit) and adds the entry: the text as its
// detail when the row has a message of its own, else as its message.
static void AddFormatted(EError error, size_t size, const char* format, va_list arguments)
    __attribute__((format(printf, 3, 0)));

static void AddFormatted(EError error, size_t size, const char* format, va_list arguments)
{
    if (g_errors == nullptr)
        return;
    char text[1024];
    // The limit includes the terminating null, so a size of 256 keeps at most 255 bytes of text.
    vsnprintf(text, size < sizeof text ? size : sizeof text, format, arguments);
    const char* message = ErrorRow(error).message;
    if (message != nullptr)
        g_errors->Add(error, message, text);
    else
        g_errors->Add(error, text, nullptr);
}

void RaiseError(EError error)
{
    if (g_errors != nullptr)
        g_errors->Add(error, ErrorRow(error).message, nullptr);
}

void RaiseErrorDetail(EError error, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    AddFormatted(error, 1024, format, arguments);
    va_end(arguments);
}

void RaiseErrorText(EError error, const char* text, const char* detail)
{
    if (g_errors != nullptr)
        g_errors->Add(error, text, detail);
}

void RaiseWarning(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    AddFormatted(kNoteWarning, 1024, format, arguments);
    va_end(arguments);
}

void RaiseNotice(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    AddFormatted(kNoteNotice, 1024, format, arguments);
    va_end(arguments);
}

void LibraryErrorHandler(void* context, const char* format, ...)
{
    (void)context;
    va_list arguments;
    va_start(arguments, format);
    AddFormatted(kErrLibraryMessage, 256, format, arguments);
    va_end(arguments);
}
