#include "CErrorReporter.h"

#include <libxml/xmlerror.h>
#include <libxslt/xsltutils.h>
#include <stdarg.h>
#include <stdio.h>

static CErrorReporter* g_reporter = nullptr;

void InstallErrorReporter(CErrorReporter* reporter)
{
    g_reporter = reporter;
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
    if (g_reporter != nullptr)
        g_reporter->Add(error, ErrorRow(error).message, nullptr);
}

void RaiseErrorDetail(EError error, const char* format, ...)
{
    if (g_reporter == nullptr)
        return;
    char detail[1024];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(detail, sizeof detail, format, arguments);
    va_end(arguments);
    g_reporter->Add(error, ErrorRow(error).message, detail);
}

void RaiseWarning(const char* format, ...)
{
    if (g_reporter == nullptr)
        return;
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    g_reporter->Warn(text);
}

void ReportErrors()
{
    if (g_reporter != nullptr)
        g_reporter->Report();
}

void LibraryErrorHandler(void* context, const char* format, ...)
{
    (void)context;
    if (g_reporter == nullptr)
        return;
    char message[256];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    g_reporter->Add(kErrLibraryMessage, message, nullptr);
}
