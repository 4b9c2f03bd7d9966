#include "CHtmlErrorReporter.h"

#include "CErrorEntry.h"
#include "CErrorLog.h"

CHtmlErrorReporter::CHtmlErrorReporter(COutputStream* output, FILE* log)
    : output_(output), log_(log), page_(nullptr), production_(false)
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
    if (error == kErrFileBusy)
        output_->WriteString("Retry-After: 2\n");
}

void CHtmlErrorReporter::Report(const CErrorList& errors)
{
    WriteStatus(errors.First());
    WriteAllow(errors.First());
    output_->WriteString("Content-type: text/html; charset=UTF-8\n\n");
    output_->WriteString("<html><head><title>Norvane Pelm Error Reports</title></head>");
    output_->WriteString("<body>\n");
    if (production_)
        output_->WriteString("The request failed.<br />\n");
    else
        WriteEntries(errors);
    output_->WriteString("</body></html>\n");
    WriteLog(errors);
}

void CHtmlErrorReporter::WriteEntries(const CErrorList& errors) const
{
    for (const CErrorEntry* entry = errors.First(); entry != nullptr; entry = entry->NextEntry()) {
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

void CHtmlErrorReporter::WriteLog(const CErrorList& errors) const
{
    if (log_ == nullptr)
        return;
    CErrorLog log(log_, page_);
    for (const CErrorEntry* entry = errors.First(); entry != nullptr; entry = entry->NextEntry())
        log.Add(entry);
    log.Finish();
}

void CHtmlErrorReporter::LogWarnings(const CErrorList& errors) const
{
    if (log_ == nullptr)
        return;
    CErrorLog log(log_, page_);
    for (const CErrorEntry* entry = errors.First(); entry != nullptr; entry = entry->NextEntry()) {
        if (entry->Code() == kNoteWarning)
            log.Add(entry);
    }
    log.Finish();
}
