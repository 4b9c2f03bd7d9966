#include "CHtmlErrorReporter.h"

#include <new>
#include <string.h>

#include "CErrorEntry.h"

CHtmlErrorReporter::CHtmlErrorReporter(COutputStream* output, FILE* log)
    : output_(output), log_(log)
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

// Clients, caches and monitors must see a failure as one.
const char* CHtmlErrorReporter::StatusLine() const
{
    const CErrorEntry* first = static_cast<const CErrorEntry*>(entries_.First());
    if (first != nullptr && first->Code() == 16)
        return "Status: 400 Bad Request\n";
    if (first != nullptr && first->Code() == 28)
        return "Status: 403 Forbidden\n";
    return "Status: 500 Internal Server Error\n";
}

void CHtmlErrorReporter::Report()
{
    output_->WriteString(StatusLine());
    output_->WriteString("Content-type: text/html\n\n");
    output_->WriteString("<html><head><title>Norvane Pelm Error Reports</title></head>");
    output_->WriteString("<body>\n");
    for (CListItem* item = entries_.First(); item != nullptr; item = item->Next()) {
        CErrorEntry* entry = static_cast<CErrorEntry*>(item);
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
    output_->WriteString("</body></html>\n");
    WriteLog();
}

// Line breaks inside a text would split one entry over several log lines.
static void WriteLogText(FILE* log, const char* text)
{
    size_t length = strlen(text);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r'))
        length--;
    for (size_t i = 0; i < length; i++)
        fputc(text[i] == '\n' || text[i] == '\r' ? ' ' : text[i], log);
}

void CHtmlErrorReporter::WriteLog() const
{
    if (log_ == nullptr)
        return;
    for (CListItem* item = entries_.First(); item != nullptr; item = item->Next()) {
        CErrorEntry* entry = static_cast<CErrorEntry*>(item);
        fputs("pelm.cgi: ", log_);
        if (entry->Message() != nullptr)
            WriteLogText(log_, entry->Message());
        if (entry->Detail() != nullptr) {
            fputs(" (", log_);
            WriteLogText(log_, entry->Detail());
            fputs(")", log_);
        }
        fputc('\n', log_);
    }
    fflush(log_);
}
