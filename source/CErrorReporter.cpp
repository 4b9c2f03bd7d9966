#include "CErrorReporter.h"

#include <libxml/xmlerror.h>
#include <libxslt/xsltutils.h>
#include <stdarg.h>
#include <stdio.h>

static CErrorList* g_errors = nullptr;

void InstallErrorList(CErrorList* errors)
{
    g_errors = errors;
    xmlSetGenericErrorFunc(nullptr, LibraryErrorHandler);
    xsltSetGenericErrorFunc(nullptr, LibraryErrorHandler);
}

void ResetLibraryErrorHandlers()
{
    xmlSetGenericErrorFunc(nullptr, nullptr);
    xsltSetGenericErrorFunc(nullptr, nullptr);
}

void RaiseError(EError error)
{
    if (g_errors != nullptr)
        g_errors->Add(error, ErrorRow(error).message, nullptr);
}

void RaiseErrorDetail(EError error, const char* format, ...)
{
    if (g_errors == nullptr)
        return;
    char detail[1024];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(detail, sizeof detail, format, arguments);
    va_end(arguments);
    g_errors->Add(error, ErrorRow(error).message, detail);
}

void RaiseErrorText(EError error, const char* text, const char* detail)
{
    if (g_errors != nullptr)
        g_errors->Add(error, text, detail);
}

void RaiseWarning(const char* format, ...)
{
    if (g_errors == nullptr)
        return;
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    g_errors->Add(kNoteWarning, text, nullptr);
}

void RaiseNotice(const char* format, ...)
{
    if (g_errors == nullptr)
        return;
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    g_errors->Add(kNoteNotice, text, nullptr);
}

void LibraryErrorHandler(void* context, const char* format, ...)
{
    (void)context;
    if (g_errors == nullptr)
        return;
    char message[256];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    g_errors->Add(kErrLibraryMessage, message, nullptr);
}
