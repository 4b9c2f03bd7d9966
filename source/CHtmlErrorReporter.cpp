#include "CHtmlErrorReporter.h"

#include <new>

#include "CErrorEntry.h"
#include "CErrorLog.h"

CHtmlErrorReporter::CHtmlErrorReporter(COutputStream* output, FILE* log)
    : output_(output), log_(log), page_(nullptr), production_(false)
{
}

void CHtmlErrorReporter::Add(int code, const char* message, const char* detail)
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

// A request that failed only because a stored file stayed locked may be
// tried again: it says so, and when.
bool CHtmlErrorReporter::Busy() const
{
    const CErrorEntry* first = static_cast<const CErrorEntry*>(entries_.First());
    if (first == nullptr || first->Code() != 11)
        return false;
    for (CListItem* item = first->Next(); item != nullptr; item = item->Next()) {
        if (static_cast<const CErrorEntry*>(item)->Code() == kLockedFile)
            return true;
    }
    return false;
}

// A 405 answer names the methods that the page does accept. The command
// that refused the request wrote them as a list of method names.
void CHtmlErrorReporter::WriteAllow() const
{
    const CErrorEntry* first = static_cast<const CErrorEntry*>(entries_.First());
    if (first == nullptr || first->Code() != kMethodNotAllowed || first->Detail() == nullptr)
        return;
    output_->WriteString("Allow: ");
    output_->WriteString(first->Detail());
    output_->WriteString("\n");
}

// Clients, caches and monitors must see a failure as one.
const char* CHtmlErrorReporter::StatusLine() const
{
    if (Busy())
        return "Status: 503 Service Unavailable\nRetry-After: 2\n";
    const CErrorEntry* first = static_cast<const CErrorEntry*>(entries_.First());
    int code = first != nullptr ? first->Code() : 0;
    if (code == kMethodNotAllowed)
        return "Status: 405 Method Not Allowed\n";
    // 30: the page asked for a field that the request does not carry.
    if (code == 16 || code == 30)
        return "Status: 400 Bad Request\n";
    if (code == 28)
        return "Status: 403 Forbidden\n";
    if (code == 31 || code == 32)
        return "Status: 413 Payload Too Large\n";
    return "Status: 500 Internal Server Error\n";
}

void CHtmlErrorReporter::Report()
{
    output_->WriteString(StatusLine());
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
        if (entry->Code() == kLogOnly)
            continue;
        // Library texts can carry request data: escape them.
        if (entry->Message() != nullptr && entry->Code() == kLibraryMessage)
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
