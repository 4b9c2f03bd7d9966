#include "CErrorLog.h"

#include <string.h>

#include "CErrorReporter.h"


namespace {

// A line under construction, cut with "..." when it does not fit.
class CLine {
public:
    CLine(char* bytes, size_t size) : bytes_(bytes), size_(size), length_(0), cut_(false) {}

    void Put(const char* text, size_t length)
    {
        for (size_t i = 0; i < length; i++)
            PutByte(text[i]);
    }
    void Put(const char* text) { Put(text, strlen(text)); }

    // Line ends of a library text separate its parts: they become spaces.
    // Every other control byte but tab is written as \xHH.
    void PutEscaped(const char* text, bool lineEndsAsSpaces)
    {
        static const char digits[] = "0123456789abcdef";
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; p++) {
            if (*p == '\n' && lineEndsAsSpaces) {
                PutByte(' ');
                continue;
            }
            if ((*p >= 0x20 && *p != 0x7f) || *p == '\t') {
                PutByte(static_cast<char>(*p));
                continue;
            }
            char escape[4] = {'\\', 'x', digits[*p >> 4], digits[*p & 15]};
            Put(escape, sizeof escape);
        }
    }

    // The line with its line feed; the last bytes make room for "...\n".
    size_t End()
    {
        if (cut_) {
            length_ = size_ - 4;
            memcpy(bytes_ + length_, "...", 3);
            length_ += 3;
        }
        bytes_[length_++] = '\n';
        return length_;
    }

private:
    void PutByte(char byte)
    {
        if (length_ + 1 >= size_) {
            cut_ = true;
            return;
        }
        bytes_[length_++] = byte;
    }

    char* bytes_;
    size_t size_;
    size_t length_;
    bool cut_;
};

bool StartsWith(const char* text, const char* start)
{
    return strncmp(text, start, strlen(start)) == 0;
}

// The line under a source line that points at the place of a problem.
bool IsCaretLine(const char* text)
{
    text += strspn(text, " \t");
    return text[0] == '^' && text[1] == '\0';
}

// The XSLT library names the stylesheet, line and element of a problem on
// a line of its own just before the message.
bool IsXsltPosition(const char* text)
{
    static const char* const kinds[] = {"runtime error", "compilation error", "error"};
    for (const char* kind : kinds) {
        if (!StartsWith(text, kind))
            continue;
        const char* rest = text + strlen(kind);
        if (rest[0] == '\0' || StartsWith(rest, ": file ") || StartsWith(rest, ": element "))
            return true;
    }
    return false;
}

void Clear(char* bytes, size_t* length)
{
    *length = 0;
    bytes[0] = '\0';
}

// Appends as much of text as fits, keeping the NUL.
void AppendText(char* bytes, size_t* length, size_t size, const char* text)
{
    size_t room = size - 1 - *length;
    size_t count = strlen(text);
    if (count > room)
        count = room;
    memcpy(bytes + *length, text, count);
    *length += count;
    bytes[*length] = '\0';
}

}  // namespace

CErrorLog::CErrorLog(FILE* file, const char* page, bool asWarnings)
    : file_(file), page_(page), asWarnings_(asWarnings), heldCount_(0)
{
    Clear(pending_.bytes, &pending_.length);
}

void CErrorLog::Add(const CErrorEntry* entry)
{
    if (ErrorRow(entry->Code()).audience == kShownOnly)
        return;
    if (entry->Code() == kErrLibraryMessage) {
        AddFragment(entry->Message() != nullptr ? entry->Message() : "");
        return;
    }
    if (pending_.length > 0)
        CompleteMessage();
    WriteHeld();
    bool warning = entry->Code() == kNoteWarning;
    WriteLine(entry->Message() != nullptr ? entry->Message() : "", nullptr,
              entry->DetailInText() ? nullptr : entry->Detail(), warning);
}

void CErrorLog::Finish()
{
    if (pending_.length > 0)
        CompleteMessage();
    WriteHeld();
    fflush(file_);
}

// A fragment that ends a line ends the message.
void CErrorLog::AddFragment(const char* fragment)
{
    AppendText(pending_.bytes, &pending_.length, sizeof pending_.bytes, fragment);
    size_t length = strlen(fragment);
    if (length > 0 && fragment[length - 1] == '\n')
        CompleteMessage();
}

void CErrorLog::CompleteMessage()
{
    while (pending_.length > 0 &&
           (pending_.bytes[pending_.length - 1] == '\n' || pending_.bytes[pending_.length - 1] == '\r'))
        pending_.bytes[--pending_.length] = '\0';
    if (pending_.length == 0)
        return;
    if (IsCaretLine(pending_.bytes)) {
        // The two held lines are the message and its source line.
        if (heldCount_ == 2)
            WriteLine(held_[0].bytes, held_[1].bytes, nullptr);
        else if (heldCount_ == 1)
            WriteLine(held_[0].bytes, nullptr, nullptr);
        heldCount_ = 0;
    } else if (heldCount_ > 0 && held_[heldCount_ - 1].awaitsMessage) {
        Text* position = &held_[heldCount_ - 1];
        AppendText(position->bytes, &position->length, sizeof position->bytes, ": ");
        AppendText(position->bytes, &position->length, sizeof position->bytes, pending_.bytes);
        position->awaitsMessage = false;
    } else {
        if (heldCount_ == 2) {
            WriteLine(held_[0].bytes, nullptr, nullptr);
            held_[0] = held_[1];
            heldCount_ = 1;
        }
        pending_.awaitsMessage = IsXsltPosition(pending_.bytes);
        held_[heldCount_++] = pending_;
    }
    Clear(pending_.bytes, &pending_.length);
}

void CErrorLog::WriteHeld()
{
    for (int i = 0; i < heldCount_; i++)
        WriteLine(held_[i].bytes, nullptr, nullptr);
    heldCount_ = 0;
}

// "pelm.cgi: PAGE: message, near: context (detail)" or "pelm.cgi: PAGE:
// warning: message", written in one piece so
// that the lines of requests sharing one log do not mix.
void CErrorLog::WriteLine(const char* message, const char* context, const char* detail, bool warning) const
{
    char bytes[kLineSize];
    CLine line(bytes, sizeof bytes);
    line.Put("pelm.cgi: ");
    line.PutEscaped(page_ != nullptr ? page_ : "-", false);
    line.Put(warning || asWarnings_ ? ": warning: " : ": ");
    line.PutEscaped(message, true);
    if (context != nullptr) {
        line.Put(", near: ");
        line.PutEscaped(context, true);
    }
    if (detail != nullptr) {
        line.Put(" (");
        line.PutEscaped(detail, false);
        line.Put(")");
    }
    size_t length = line.End();
    fwrite(bytes, 1, length, file_);
}
