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

// Clients, caches and monitors must see a failure as one.
const char* CHtmlErrorReporter::StatusLine() const
{
    if (Busy())
        return "Status: 503 Service Unavailable\nRetry-After: 2\n";
    const CErrorEntry* first = static_cast<const CErrorEntry*>(entries_.First());
    int code = first != nullptr ? first->Code() : 0;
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
    output_->WriteString("Content-type: text/html; charset=UTF-8\n\n");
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

// Line breaks inside a text would split one entry over several log lines:
// trailing ones are dropped, the others become spaces. Counts the bytes and
// copies them when out is given.
static size_t CopyLogText(char* out, const char* text)
{
    size_t length = strlen(text);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r'))
        length--;
    if (out != nullptr) {
        for (size_t i = 0; i < length; i++)
            out[i] = text[i] == '\n' || text[i] == '\r' ? ' ' : text[i];
    }
    return length;
}

// Builds "pelm.cgi: message (detail)\n" into out when given; returns its length.
static size_t BuildLogLine(char* out, const CErrorEntry* entry)
{
    static const char prefix[] = "pelm.cgi: ";
    size_t length = sizeof prefix - 1;
    if (out != nullptr)
        memcpy(out, prefix, length);
    if (entry->Message() != nullptr)
        length += CopyLogText(out != nullptr ? out + length : nullptr, entry->Message());
    if (entry->Detail() != nullptr) {
        if (out != nullptr)
            memcpy(out + length, " (", 2);
        length += 2;
        length += CopyLogText(out != nullptr ? out + length : nullptr, entry->Detail());
        if (out != nullptr)
            out[length] = ')';
        length++;
    }
    if (out != nullptr)
        out[length] = '\n';
    return length + 1;
}

// Each line goes out in one write, so that the lines of requests that share
// one log file do not mix.
void CHtmlErrorReporter::WriteLog() const
{
    if (log_ == nullptr)
        return;
    for (CListItem* item = entries_.First(); item != nullptr; item = item->Next()) {
        const CErrorEntry* entry = static_cast<const CErrorEntry*>(item);
        size_t length = BuildLogLine(nullptr, entry);
        char* line = new (std::nothrow) char[length];
        if (line == nullptr)
            continue;
        BuildLogLine(line, entry);
        fwrite(line, 1, length, log_);
        delete[] line;
    }
    fflush(log_);
}

void CHtmlErrorReporter::Warn(const char* text)
{
    static const char prefix[] = "pelm.cgi: warning: ";
    if (log_ == nullptr)
        return;
    size_t length = sizeof prefix - 1 + CopyLogText(nullptr, text) + 1;
    char* line = new (std::nothrow) char[length];
    if (line == nullptr)
        return;
    memcpy(line, prefix, sizeof prefix - 1);
    CopyLogText(line + sizeof prefix - 1, text);
    line[length - 1] = '\n';
    fwrite(line, 1, length, log_);
    delete[] line;
    fflush(log_);
}
