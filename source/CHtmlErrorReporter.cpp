#include "CHtmlErrorReporter.h"

#include <new>
#include <stdlib.h>
#include <string.h>

#include "CErrorEntry.h"
#include "CErrorLog.h"

CHtmlErrorReporter::CHtmlErrorReporter(COutputStream* output, FILE* log)
    : output_(output), log_(log), page_(nullptr), errorPages_(nullptr), production_(false)
{
}

void CHtmlErrorReporter::Add(EError code, const char* message, const char* detail)
{
    CErrorEntry* entry = new (std::nothrow) CErrorEntry(code, message, detail);
    if (entry == nullptr)
        return;
    if (!entry->IsComplete()) {
        delete entry;
        return;
    }
    entries_.Append(entry);
}

// A 405 answer names the methods that the page does accept. The command
// that refused the request wrote them as a list of method names.
void CHtmlErrorReporter::WriteAllow() const
{
    const CErrorEntry* first = static_cast<const CErrorEntry*>(entries_.First());
    if (first == nullptr || first->Code() != kErrMethodNotAllowed || first->Detail() == nullptr)
        return;
    output_->WriteString("Allow: ");
    output_->WriteString(first->Detail());
    output_->WriteString("\n");
}

// Clients, caches and monitors must see a failure as one: the first error
// decides the status. A request that failed only because a stored file
// stayed locked may be tried again, and says when.
void CHtmlErrorReporter::WriteStatus() const
{
    const CErrorEntry* first = static_cast<const CErrorEntry*>(entries_.First());
    EError error = first != nullptr ? first->Code() : kErrNone;
    output_->WriteString("Status: ");
    output_->WriteString(ErrorRow(error).status);
    output_->WriteString("\n");
    if (error == kErrFileBusy)
        output_->WriteString("Retry-After: 2\n");
}

// A site's error page is sent whole or not at all: it is read before any
// of it is written.
bool CHtmlErrorReporter::WriteFile(const char* path) const
{
    enum { kLongestPage = 1 << 20 };
    FILE* file = fopen(path, "rb");
    if (file == nullptr)
        return false;
    char* page = static_cast<char*>(malloc(kLongestPage));
    size_t length = page != nullptr ? fread(page, 1, kLongestPage, file) : 0;
    bool whole = page != nullptr && ferror(file) == 0 && feof(file) != 0;
    fclose(file);
    if (whole)
        output_->Write(page, length);
    free(page);
    return whole;
}

bool CHtmlErrorReporter::WriteSitePage()
{
    if (errorPages_ == nullptr || errorPages_[0] == '\0')
        return false;
    if (errorPages_[0] != '/') {
        char text[256];
        snprintf(text, sizeof text, "PELM_ERROR_PAGES is not an absolute path, the built-in page is sent: %.128s",
                 errorPages_);
        Warn(text);
        return false;
    }
    const CErrorEntry* first = static_cast<const CErrorEntry*>(entries_.First());
    const char* status = ErrorRow(first != nullptr ? first->Code() : kErrNone).status;
    char path[4096];
    int length = snprintf(path, sizeof path, "%s/%.3s.html", errorPages_, status);
    if (length > 0 && length < static_cast<int>(sizeof path) && WriteFile(path))
        return true;
    length = snprintf(path, sizeof path, "%s/error.html", errorPages_);
    return length > 0 && length < static_cast<int>(sizeof path) && WriteFile(path);
}

void CHtmlErrorReporter::Report()
{
    WriteStatus();
    WriteAllow();
    output_->WriteString("Content-type: text/html; charset=UTF-8\n\n");
    if (production_ && WriteSitePage()) {
        WriteLog();
        return;
    }
    // The page for visitors is a proper HTML5 document; the page with the
    // details keeps its bytes, which tools and tests compare.
    if (production_)
        output_->WriteString("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
                             "<title>Norvane Pelm Error Reports</title></head>");
    else
        output_->WriteString("<html><head><title>Norvane Pelm Error Reports</title></head>");
    output_->WriteString("<body>\n");
    if (production_)
        output_->WriteString("The request failed.<br />\n");
    else
        WriteEntries();
    output_->WriteString("</body></html>\n");
    WriteLog();
}

void CHtmlErrorReporter::WriteEntries() const
{
    for (CListItem* item = entries_.First(); item != nullptr; item = item->Next()) {
        CErrorEntry* entry = static_cast<CErrorEntry*>(item);
        // The places in the page are for whoever reads the log.
        if (ErrorRow(entry->Code()).audience == kLoggedOnly)
            continue;
        // Library texts can carry request data: escape them.
        if (entry->Message() != nullptr && entry->Code() == kErrLibraryMessage)
            output_->WriteMarkupEscaped(entry->Message());
        else if (entry->Message() != nullptr)
            output_->WriteString(entry->Message());
        if (entry->Detail() != nullptr) {
            output_->WriteString("(");
            output_->WriteHtmlEscaped(entry->Detail());
            output_->WriteString(")");
        }
        output_->WriteString("<br />\n");
    }
}

void CHtmlErrorReporter::WriteLog() const
{
    if (log_ == nullptr)
        return;
    CErrorLog log(log_, page_);
    for (CListItem* item = entries_.First(); item != nullptr; item = item->Next())
        log.Add(static_cast<const CErrorEntry*>(item));
    log.Finish();
}

void CHtmlErrorReporter::Warn(const char* text)
{
    if (log_ == nullptr)
        return;
    CErrorLog(log_, page_).Warn(text);
}
