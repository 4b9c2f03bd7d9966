#include "RequestDriver.h"

#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxslt/xslt.h>
#include <malloc.h>
#include <memory>
#include <new>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include "base/XmlText.h"
#include "xml/CAccessPolicy.h"
#include "page/CConfig.h"
#include "server/CDeadline.h"
#include "page/CDocument.h"
#include "errors/CErrorReporter.h"
#include "io/CFileOutputStream.h"
#include "errors/CHtmlErrorReporter.h"
#include "io/CPrefixedOutputStream.h"
#include "CProcessCaches.h"
#include "io/CReadLog.h"
#include "page/CRequestContext.h"
#include "store/CStoreSettings.h"
#include "request/CRequestOrigin.h"
#include "server/SeedRandom.h"
#include "answer/CValidatedAnswer.h"
#include "views/CreateView.h"
#include "store/CCommitJournal.h"

// The store setting of the process's environment that cannot be used, or
// null: every request then fails with it, and a FastCGI process does not
// start.
static const char* g_badStoreSetting = nullptr;

static void ReadStoreSettings()
{
    CStoreSettings settings;
    g_badStoreSetting = nullptr;
    if (settings.Read(CCgiVariables(environ), &g_badStoreSetting))
        CStoreSettings::Install(settings);
}

const char* BadStoreSetting()
{
    return g_badStoreSetting;
}

// The document cache serves a kept document only while the store's reading
// rule would open the file itself and no commit record lies beside it.
static bool MayServeKept(const char* path)
{
    SReadChoice choice = {nullptr, false};
    bool plain = CCommitJournal::ChooseRead(path, &choice) && choice.open == nullptr && !choice.commitRecord;
    free(choice.open);
    return plain;
}

void InitLibraries(const char* allowed)
{
    // Without fast bins, releasing a large stored document at the end of a
    // request costs a third of the time it otherwise does.
    mallopt(M_MXFAST, 0);
    xmlInitMemory();
    // Each parse states its own options: pages and stored files drop
    // ignorable blank text, while a transform's documents are parsed, as
    // the XSLT library parses those it loads itself, with every blank kept.
    xmlSubstituteEntitiesDefault(0);
    xmlXPathInit();
    CAccessPolicy::Install(allowed);
    SeedRandom();
    // The process's own setting, read where the server started it; a
    // request's variable of the same name replaces it.
    CRequestOrigin::SetProcessTrusted(getenv("PELM_TRUSTED_ORIGINS"));
    InstallReadGuard(CCommitJournal::ChooseRead);
    CDocumentCache::SetCommitCheck(MayServeKept);
    ReadStoreSettings();
}

void CleanupLibraries()
{
    CAccessPolicy::Release();
    xsltCleanupGlobals();
    xmlCleanupParser();
}

enum { kReadAttempts = 3 };

// Everything from the document root to the answer; false when the error page
// is due. *document receives what the caller releases.
static bool Answer(CRequestContext* context, std::unique_ptr<CDocument>* document, COutputStream* response)
{
    if (g_badStoreSetting != nullptr) {
        RaiseErrorDetail(kErrBadSetting, "%s", g_badStoreSetting);
        return false;
    }
    if (!context->Setup())
        return false;
    const char* translated = context->Variables().Get("PATH_TRANSLATED");
    if (translated == nullptr || translated[0] == '\0') {
        RaiseError(kErrNoPathTranslated);
        return false;
    }
    // A commit that changed a file the request read while it ran may have
    // changed others it read too: it is served again, a few times at most,
    // and never answers with files of two commits.
    for (int attempt = 1;; attempt++) {
        CReadLog::Begin();
        document->reset(new (std::nothrow) CDocument(context, true));
        if (*document == nullptr) {
            RAISE_OUT_OF_MEMORY();
            return false;
        }
        const char* changed = nullptr;
        if (ServeDocument(document->get(), AsXml(translated), response, &changed))
            return true;
        if (changed == nullptr)
            return false;
        if (attempt == kReadAttempts) {
            RaiseErrorDetail(kErrFileBusy, "%s", changed);
            RaiseErrorDetail(kNoteChangedWhileRead, "%s", changed);
            return false;
        }
    }
}

// Only GET and HEAD answers carry validators or become 304.
static bool IsReading(const CCgiVariables& variables)
{
    const char* method = variables.Get("REQUEST_METHOD");
    return method != nullptr && (strcmp(method, "GET") == 0 || strcmp(method, "HEAD") == 0);
}

static bool ValidatorsSetting(const CCgiVariables& variables, const CProcessCaches* caches)
{
    const char* value = variables.Get("PELM_VALIDATORS");
    if (value != nullptr && value[0] != '\0')
        return ParseFlag(AsXml(value), false);
    return caches != nullptr && caches->Validators();
}

// The page is written after the view is gone, so that errors raised while it
// is destroyed are listed too; what is released after it raises nothing that
// could still be shown. A reading request's answer passes through the
// validators, which the error page never does.
static bool Run(CRequestContext* context, COutputStream* response, CHtmlErrorReporter* reporter,
                CProcessCaches* caches)
{
    const CCgiVariables& variables = context->Variables();
    bool reading = IsReading(variables);
    bool validators = ValidatorsSetting(variables, caches);
    CValidatedAnswer validated(response, validators, variables.Get("HTTP_IF_NONE_MATCH"),
                               variables.Get("HTTP_IF_MODIFIED_SINCE"), &context->Record());
    std::unique_ptr<CDocument> document;
    bool answered = Answer(context, &document, reading ? &validated : response);
    if (answered) {
        reporter->LogWarnings(context->Errors());
    } else {
        reporter->SetVariesByUserAgent(context->ChoosesByUserAgent());
        reporter->Report(context->Errors());
    }
    ResetLibraryErrorHandlers();
    document.reset();
    CReadLog::End();
    if (answered && reading) {
        validated.Finish();
        if (caches != nullptr)
            caches->Answers()->Remember(variables, validators, validated, context->Record());
    }
    return answered;
}

// Files this process committed are dropped from its caches at once.
static void ForgetCommitted(const CAnswerRecord& record, CProcessCaches* caches)
{
    caches->Documents()->EndRequest();
    for (int i = 0; i < record.CommittedCount(); i++)
        caches->Documents()->Forget(record.Committed(i));
}

bool IsProductionSetting(const char* value)
{
    return value != nullptr && value[0] != '\0' && ParseFlag(AsXml(value), true);
}

// Log lines name the requested page by its URL path where there is one.
static const char* PageLabel(const CCgiVariables& variables)
{
    const char* info = variables.Get("PATH_INFO");
    if (info != nullptr && info[0] != '\0')
        return info;
    const char* translated = variables.Get("PATH_TRANSLATED");
    return translated != nullptr && translated[0] != '\0' ? translated : nullptr;
}

enum { kRequestIdSize = 17 };

static bool g_requestIdHeader = false;

void SetRequestIdHeader(bool on)
{
    g_requestIdHeader = on;
}

// The id that names a request in its log lines: 16 hex digits, random where
// the system has randomness to give, else from the time, the process and a
// count of its requests.
static void MakeRequestId(char* id)
{
    static unsigned long long served = 0;
    unsigned long long value = 0;
    if (getrandom(&value, sizeof value, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof value)) {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        value = (static_cast<unsigned long long>(now.tv_sec) << 32) ^ static_cast<unsigned long long>(now.tv_nsec) ^
                (static_cast<unsigned long long>(getpid()) << 20) ^ ++served;
    }
    snprintf(id, kRequestIdSize, "%016llx", value);
}

bool ServeRequest(const char* const* variables, CRequestInput* input, COutputStream* response, FILE* log,
                  const CRequestLimits& limits, bool production, CProcessCaches* caches)
{
    CCgiVariables cgi(variables);
    char id[kRequestIdSize];
    MakeRequestId(id);
    // "X-Request-Id: ", the id and the line end.
    char header[kRequestIdSize + 16];
    snprintf(header, sizeof header, "X-Request-Id: %s\n", id);
    CPrefixedOutputStream identified(response, header);
    if (g_requestIdHeader || IsProductionSetting(cgi.Get("PELM_REQUEST_ID_HEADER")))
        response = &identified;
    CHtmlErrorReporter reporter(response, log);
    reporter.SetPage(PageLabel(cgi));
    reporter.SetClient(cgi.Get("REMOTE_ADDR"));
    reporter.SetRequestId(id);
    reporter.SetProduction(production || IsProductionSetting(cgi.Get("PELM_PRODUCTION")));
    // The server's per-site setting, else the process's.
    const char* errorPages = cgi.Get("PELM_ERROR_PAGES");
    reporter.SetErrorPages(errorPages != nullptr ? errorPages : getenv("PELM_ERROR_PAGES"));
    if (caches != nullptr && IsReading(cgi) &&
        caches->Answers()->AnswerUnchanged(cgi, ValidatorsSetting(cgi, caches), response))
        return true;
    // Counted from here: the request has arrived, and what it takes from
    // now on is the server's.
    CDeadline::Arm(limits.Seconds(), input != nullptr ? input->Descriptor() : STDIN_FILENO);
    bool answered;
    {
        CRequestContext context(variables, input, limits, caches != nullptr ? caches->Stylesheets() : nullptr);
        if (caches != nullptr)
            context.SetDocuments(caches->Documents());
        answered = Run(&context, response, &reporter, caches);
        if (caches != nullptr)
            ForgetCommitted(context.Record(), caches);
    }
    CDeadline::Disarm();
    return answered;
}

bool ServeCgiRequest()
{
    // The response leaves in pieces of this size rather than of the C
    // library's default 4 KiB: a large include or transform result costs
    // the web server a sixteenth of the reads and this process of the
    // writes.
    static char responseBuffer[1 << 16];
    setvbuf(stdout, responseBuffer, _IOFBF, sizeof responseBuffer);
    CFileOutputStream response;
    CRequestLimits limits = CRequestLimits().WithTimeoutOf(CCgiVariables(environ));
    bool answered = ServeRequest(environ, nullptr, &response, stderr, limits, false, nullptr);
    fflush(stdout);
    return answered;
}
