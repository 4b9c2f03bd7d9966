#include "errors/CErrorLog.h"

#include <string.h>
#include <time.h>

#include "base/XmlText.h"
#include "errors/CErrorReporter.h"
#include "base/Utf8.h"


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
    // Every other control character but tab is written as \xHH: C0 bytes,
    // DEL, C1 code points (U+0080 to U+009F, as \x80 to \x9f) and C1 bytes
    // that belong to no well-formed UTF-8 sequence. Other bytes pass.
    void PutEscaped(const char* text, bool lineEndsAsSpaces)
    {
        const unsigned char* p = AsXml(text);
        while (*p != 0) {
            if (*p == '\n' && lineEndsAsSpaces) {
                PutByte(' ');
                p++;
                continue;
            }
            if (*p < 0x80) {
                if (*p >= 0x20 && *p != 0x7f)
                    PutByte(static_cast<char>(*p));
                else if (*p == '\t')
                    PutByte('\t');
                else
                    PutHex(*p);
                p++;
                continue;
            }
            int length = 0;
            int code = DecodeUtf8(p, &length);
            if (code < 0) {
                if (*p <= 0x9f)
                    PutHex(*p);
                else
                    PutByte(static_cast<char>(*p));
                p++;
            } else if (code <= 0x9f) {
                PutHex(static_cast<unsigned char>(code));
                p += length;
            } else {
                Put(AsText(p), static_cast<size_t>(length));
                p += length;
            }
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
    void PutHex(unsigned char byte)
    {
        static const char digits[] = "0123456789abcdef";
        char escape[4] = {'\\', 'x', digits[byte >> 4], digits[byte & 15]};
        Put(escape, sizeof escape);
    }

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

const char* LevelName(ELogLevel level)
{
    switch (level) {
    case kLogWarning:
        return "warning";
    case kLogNotice:
        return "notice";
    case kLogError:
        break;
    }
    return "error";
}

// Why the error before it happened: the line says this instead.
bool IsCause(EError code)
{
    return code == kNoteLocked || code == kNoteStoredFileCause || code == kNoteChangedWhileRead;
}

// More about the problem before it (whose lock it was, when to try again):
// its message and detail join that line.
bool IsAddition(EError code)
{
    return code == kNoteLockOwner || code == kNoteRetryAfter;
}

// Where the problem before it happened: the failing element, or the command
// whose set-up failed.
bool IsPlace(EError code)
{
    return code == kNotePlace || code == kErrParse;
}

void SetText(char* bytes, size_t* length, size_t size, const char* text)
{
    Clear(bytes, length);
    if (text != nullptr)
        AppendText(bytes, length, size, text);
}

}  // namespace

CErrorLog::CErrorLog(FILE* file, const SLogRequest& request, bool asWarnings)
    : file_(file), request_(request), asWarnings_(asWarnings), heldCount_(0)
{
    Clear(pending_.bytes, &pending_.length);
    problem_.present = false;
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
    // A warning or notice belongs to no problem: the lines keep the order
    // in which things were raised.
    if (entry->Code() == kNoteWarning || entry->Code() == kNoteNotice) {
        WriteProblem();
        WriteLine(ErrorRow(entry->Code()).level, entry->Message() != nullptr ? entry->Message() : "", nullptr,
                  entry->Detail(), nullptr);
        return;
    }
    AddToProblem(entry);
}

// A cause replaces the line of the error before it, unless that is a
// library's message, which names the file and the problem itself; a place
// or an addition is appended. Either one without a problem before it is a line of its own.
void CErrorLog::AddToProblem(const CErrorEntry* entry)
{
    EError code = entry->Code();
    const char* message = entry->Message() != nullptr ? entry->Message() : "";
    Problem& problem = problem_;
    bool open = problem.present && problem.tail.length == 0;
    if (IsCause(code) && open) {
        if (problem.fromLibrary)
            return;
        problem.level = ErrorRow(code).level;
        SetText(problem.message.bytes, &problem.message.length, sizeof problem.message.bytes, message);
        SetText(problem.detail.bytes, &problem.detail.length, sizeof problem.detail.bytes, entry->Detail());
        problem.hasDetail = entry->Detail() != nullptr;
        return;
    }
    Text& tail = problem.tail;
    if (IsPlace(code) && problem.present && entry->Detail() != nullptr) {
        AppendText(tail.bytes, &tail.length, sizeof tail.bytes, "; in ");
        AppendText(tail.bytes, &tail.length, sizeof tail.bytes, entry->Detail());
        return;
    }
    if (IsAddition(code) && problem.present) {
        AppendText(tail.bytes, &tail.length, sizeof tail.bytes, "; ");
        AppendText(tail.bytes, &tail.length, sizeof tail.bytes, message);
        if (entry->Detail() != nullptr) {
            AppendText(tail.bytes, &tail.length, sizeof tail.bytes, " (");
            AppendText(tail.bytes, &tail.length, sizeof tail.bytes, entry->Detail());
            AppendText(tail.bytes, &tail.length, sizeof tail.bytes, ")");
        }
        return;
    }
    Begin(ErrorRow(code).level, false, message, nullptr, entry->DetailInText() ? nullptr : entry->Detail());
}

void CErrorLog::Begin(ELogLevel level, bool fromLibrary, const char* message, const char* context,
                      const char* detail)
{
    WriteProblem();
    Problem& problem = problem_;
    problem.present = true;
    problem.fromLibrary = fromLibrary;
    problem.level = level;
    SetText(problem.message.bytes, &problem.message.length, sizeof problem.message.bytes, message);
    SetText(problem.context.bytes, &problem.context.length, sizeof problem.context.bytes, context);
    SetText(problem.detail.bytes, &problem.detail.length, sizeof problem.detail.bytes, detail);
    problem.hasContext = context != nullptr;
    problem.hasDetail = detail != nullptr;
    Clear(problem.tail.bytes, &problem.tail.length);
}

void CErrorLog::WriteProblem()
{
    if (!problem_.present)
        return;
    problem_.present = false;
    WriteLine(problem_.level, problem_.message.bytes, problem_.hasContext ? problem_.context.bytes : nullptr,
              problem_.hasDetail ? problem_.detail.bytes : nullptr,
              problem_.tail.length > 0 ? problem_.tail.bytes : nullptr);
}

void CErrorLog::Finish()
{
    if (pending_.length > 0)
        CompleteMessage();
    WriteHeld();
    WriteProblem();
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
    ELogLevel level = ErrorRow(kErrLibraryMessage).level;
    while (pending_.length > 0 &&
           (pending_.bytes[pending_.length - 1] == '\n' || pending_.bytes[pending_.length - 1] == '\r'))
        pending_.bytes[--pending_.length] = '\0';
    if (pending_.length == 0)
        return;
    if (IsCaretLine(pending_.bytes)) {
        // The two held lines are the message and its source line.
        if (heldCount_ == 2)
            Begin(level, true, held_[0].bytes, held_[1].bytes, nullptr);
        else if (heldCount_ == 1)
            Begin(level, true, held_[0].bytes, nullptr, nullptr);
        heldCount_ = 0;
    } else if (heldCount_ > 0 && held_[heldCount_ - 1].awaitsMessage) {
        Text* position = &held_[heldCount_ - 1];
        AppendText(position->bytes, &position->length, sizeof position->bytes, ": ");
        AppendText(position->bytes, &position->length, sizeof position->bytes, pending_.bytes);
        position->awaitsMessage = false;
    } else {
        if (heldCount_ == 2) {
            Begin(level, true, held_[0].bytes, nullptr, nullptr);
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
        Begin(ErrorRow(kErrLibraryMessage).level, true, held_[i].bytes, nullptr, nullptr);
    heldCount_ = 0;
}

// One line, written in one piece so that the lines of requests sharing one
// log do not mix.
void CErrorLog::WriteLine(ELogLevel level, const char* message, const char* context, const char* detail,
                          const char* tail) const
{
    char stamp[32] = "-";
    time_t now = time(nullptr);
    struct tm utc;
    if (gmtime_r(&now, &utc) != nullptr)
        strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    char bytes[kLineSize];
    CLine line(bytes, sizeof bytes);
    line.Put(stamp);
    line.Put(" ");
    line.Put(LevelName(asWarnings_ && level == kLogError ? kLogWarning : level));
    line.Put(" ");
    line.PutEscaped(request_.client != nullptr && request_.client[0] != '\0' ? request_.client : "-", false);
    line.Put(" ");
    line.PutEscaped(request_.id != nullptr && request_.id[0] != '\0' ? request_.id : "-", false);
    line.Put(" pelm.cgi: ");
    line.PutEscaped(request_.page != nullptr ? request_.page : "-", false);
    line.Put(": ");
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
    if (tail != nullptr)
        line.PutEscaped(tail, false);
    size_t length = line.End();
    fwrite(bytes, 1, length, file_);
    // Each line leaves on its own, so that a server that logs what arrives
    // in one piece as one entry never joins two.
    fflush(file_);
}
