#include "CHtmlErrorReporter.h"

#include <new>

#include "CErrorEntry.h"
#include "CErrorLog.h"

CHtmlErrorReporter::CHtmlErrorReporter(COutputStream* output, FILE* log)
    : output_(output), log_(log), page_(nullptr), production_(false)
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

void CHtmlErrorReporter::Report()
{
    WriteStatus();
    WriteAllow();
    output_->WriteString("Content-type: text/html; charset=UTF-8\n\n");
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
