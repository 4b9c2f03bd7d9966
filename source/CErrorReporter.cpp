#include "CErrorReporter.h"

#include <libxml/xmlerror.h>
#include <libxslt/xsltutils.h>
#include <stdarg.h>
#include <stdio.h>

static CErrorReporter* g_reporter = nullptr;
static unsigned long g_raised = 0;

static const char* const kMessages[kLastErrorCode + 1] = {
    "No Errors.",
    "Out of memory.",
    "Parse error.",
    "Document of the wrong type, NorvanePelm namespace not found!",
    "Empty document.",
    "Since the PATH_TRANSLATED environment variable is not supported, it cannot perform.",
    "Creation of dynamic contents went wrong.",
    "The output command suitable for a target browser was not found.",
    "The unjust attribute was detected.",
    "The unjust element was detected.",
    "Processing of XSLT went wrong.",
    "The file did not exist.",
    "DOCUMENT_ROOT is not specified.",
    "It cannot overwrite.",
    "Failed to save a file.",
    "Cannot evaluate the XPath location path in the given context.",
    "POSTED DATA is invalid.",
    "The size of parameter array was exceeded.",
    "Contains both quote and double-quotes !",
    "The Defined value was not found.",
    "Since application data is already used, continuation is impossible.",
    "Since PATH_TRANSLATED is not specified, it does not operate.",
    "There is no data to output.",
    "The node-set was not found by the specified XPath expression.",
    "The Connect directive was not specified.",
    "The xupdate:attribute was specified although a parent node was NULL. The definition of pelmml is wrong.",
    "It is necessary to set and specify XML source and XSLT source.",
    "A success directive needs to specify as a redirection place.",
    "The pelmml file which used the Template directive was requested directly. Processing is not permitted.",
    "The name to rename is not specified.",
    "The specified parameter was not found.",
    "The request body is larger than the server accepts.",
    "The request has more fields than the server accepts.",
    nullptr,
    nullptr,
    nullptr,
    "A computed header value is not valid.",
};

const char* ErrorMessage(int code)
{
    if (code == kLockedFile)
        return "The file was locked by another request.";
    if (code == kMethodNotAllowed)
        return "The request method is not allowed here.";
    if (code == kStoredFileCause)
        return "The stored file could not be used.";
    if (code == kLogOnly)
        return "The failing element is";
    if (code < 0 || code > kLastErrorCode)
        return nullptr;
    return kMessages[code];
}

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

unsigned long RaisedCount()
{
    return g_raised;
}

void RaiseError(int code)
{
    g_raised++;
    if (g_reporter != nullptr)
        g_reporter->Add(code, ErrorMessage(code), nullptr);
}

void RaiseErrorDetail(int code, const char* format, ...)
{
    g_raised++;
    if (g_reporter == nullptr)
        return;
    char detail[1024];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(detail, sizeof detail, format, arguments);
    va_end(arguments);
    g_reporter->Add(code, ErrorMessage(code), detail);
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
    g_raised++;
    if (g_reporter == nullptr)
        return;
    char message[256];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    g_reporter->Add(kLibraryMessage, message, nullptr);
}
