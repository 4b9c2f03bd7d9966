#include "errors/CHtmlErrorReporter.h"

#include <stdlib.h>

#include "base/CMallocString.h"
#include "errors/CErrorEntry.h"
#include "errors/CErrorLog.h"

CHtmlErrorReporter::CHtmlErrorReporter(COutputStream* output, FILE* log)
    : output_(output), log_(log), request_{nullptr, nullptr, nullptr}, errorPages_(nullptr), production_(false),
      variesByUserAgent_(false)
{
}

// A 405 answer names the methods that the page does accept. The command
// that refused the request wrote them as a list of method names.
void CHtmlErrorReporter::WriteAllow(const CErrorEntry* first) const
{
    if (first == nullptr || first->Code() != kErrMethodNotAllowed || first->Detail() == nullptr)
        return;
    output_->WriteString("Allow: ");
    output_->WriteString(first->Detail());
    output_->WriteString("\n");
}

// Clients, caches and monitors must see a failure as one: the first error
// decides the status. A request that failed only because a stored file
// stayed locked may be tried again, and says when.
void CHtmlErrorReporter::WriteStatus(const CErrorEntry* first) const
{
    EError error = first != nullptr ? first->Code() : kErrNone;
    output_->WriteString("Status: ");
    output_->WriteString(ErrorRow(error).status);
    output_->WriteString("\n");
    if (error != kErrFileBusy)
        return;
    const char* seconds = "2";
    for (const CErrorEntry* entry = first; entry != nullptr; entry = entry->NextEntry()) {
        if (entry->Code() == kNoteRetryAfter && entry->Detail() != nullptr)
            seconds = entry->Detail();
    }
    output_->WriteString("Retry-After: ");
    output_->WriteString(seconds);
    output_->WriteString("\n");
}

// A site's error page is sent whole or not at all: it is read before any
// of it is written.
bool CHtmlErrorReporter::WriteFile(const char* path) const
{
    enum { kLongestPage = 1 << 20 };
    FILE* file = fopen(path, "rb");
    if (file == nullptr)
        return false;
    CMallocString page(static_cast<char*>(malloc(kLongestPage)));
    size_t length = !page.IsNull() ? fread(page.Get(), 1, kLongestPage, file) : 0;
    bool whole = !page.IsNull() && ferror(file) == 0 && feof(file) != 0;
    fclose(file);
    if (whole)
        output_->Write(page.Get(), length);
    return whole;
}

// A warning line of the reporter's own, in the log's one format.
void CHtmlErrorReporter::LogWarning(const char* text, const char* value) const
{
    if (log_ == nullptr)
        return;
    char line[256];
    snprintf(line, sizeof line, "%s: %.128s", text, value);
    CErrorEntry warning(kNoteWarning, line, nullptr);
    CErrorLog log(log_, request_);
    log.Add(&warning);
    log.Finish();
}

// The site's page for the status, else its general one; false when it has
// neither (or the setting is unusable, which the log is told).
bool CHtmlErrorReporter::WriteSitePage(const CErrorEntry* first) const
{
    if (errorPages_ == nullptr || errorPages_[0] == '\0')
        return false;
    if (errorPages_[0] != '/') {
        LogWarning("PELM_ERROR_PAGES is not an absolute path, the built-in page is sent", errorPages_);
        return false;
    }
    const char* status = ErrorRow(first != nullptr ? first->Code() : kErrNone).status;
    char path[4096];
    int length = snprintf(path, sizeof path, "%s/%.3s.html", errorPages_, status);
    if (length > 0 && length < static_cast<int>(sizeof path) && WriteFile(path))
        return true;
    length = snprintf(path, sizeof path, "%s/error.html", errorPages_);
    return length > 0 && length < static_cast<int>(sizeof path) && WriteFile(path);
}

// The page for visitors is a proper HTML5 document; the page with the
// details keeps its bytes, which tools and tests compare.
void CHtmlErrorReporter::WriteBuiltInPage(const CErrorList& errors) const
{
    if (production_)
        output_->WriteString("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
                             "<title>Norvane Pelm Error Reports</title></head>");
    else
        output_->WriteString("<html><head><title>Norvane Pelm Error Reports</title></head>");
    output_->WriteString("<body>\n");
    if (production_)
        output_->WriteString("The request failed.<br />\n");
    else
        WriteEntries(errors);
    output_->WriteString("</body></html>\n");
}

void CHtmlErrorReporter::Report(const CErrorList& errors)
{
    WriteStatus(errors.First());
    WriteAllow(errors.First());
    if (variesByUserAgent_)
        output_->WriteString("Vary: User-Agent\n");
    output_->WriteString("Content-type: text/html; charset=UTF-8\n\n");
    if (!production_ || !WriteSitePage(errors.First()))
        WriteBuiltInPage(errors);
    WriteLog(errors);
}

void CHtmlErrorReporter::WriteEntries(const CErrorList& errors) const
{
    for (const CErrorEntry* entry = errors.First(); entry != nullptr; entry = entry->NextEntry()) {
        // The places in the page are for whoever reads the log.
        if (ErrorRow(entry->Code()).audience == kLoggedOnly)
            continue;
        // Texts that carry request data are escaped.
        if (entry->Message() != nullptr && entry->TextNeedsEscaping())
            output_->WriteMarkupEscaped(entry->Message());
        else if (entry->Message() != nullptr)
            output_->WriteString(entry->Message());
        if (entry->Detail() != nullptr && !entry->DetailInText()) {
            output_->WriteString("(");
            output_->WriteHtmlEscaped(entry->Detail());
            output_->WriteString(")");
        }
        output_->WriteString("<br />\n");
    }
}

void CHtmlErrorReporter::WriteLog(const CErrorList& errors) const
{
    if (log_ == nullptr)
        return;
    CErrorLog log(log_, request_);
    for (const CErrorEntry* entry = errors.First(); entry != nullptr; entry = entry->NextEntry())
        log.Add(entry);
    log.Finish();
}

// Nothing raised on the way goes unsaid, also where the page shows no
// texts: the libraries' messages (an xsl:message, a parser's warning) and
// the errors of steps that failed while the request as a whole did not.
void CHtmlErrorReporter::LogWarnings(const CErrorList& errors) const
{
    if (log_ == nullptr)
        return;
    CErrorLog log(log_, request_, true);
    for (const CErrorEntry* entry = errors.First(); entry != nullptr; entry = entry->NextEntry())
        log.Add(entry);
    log.Finish();
}
