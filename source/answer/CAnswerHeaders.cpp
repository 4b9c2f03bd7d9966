/*
 * Reads a borrowed block of header lines in place. One walker cuts each line at its first colon
 * and passes the pieces to a lambda, whose return value says whether to go on. Lookups stop at the
 * first line with the wanted name, while the copying methods run through the whole block unless an
 * append fails.
 */
#include "answer/CAnswerHeaders.h"

#include <string.h>
#include <strings.h>

template <class Visit>
void CAnswerHeaders::EachLine(Visit visit) const
{
    const char* end = block_ + length_;
    for (const char* line = block_; line < end;) {
        const char* feed = static_cast<const char*>(memchr(line, '\n', static_cast<size_t>(end - line)));
        const char* stop = feed != nullptr ? feed : end;
        const char* colon = static_cast<const char*>(memchr(line, ':', static_cast<size_t>(stop - line)));
        // A last line without a line feed ends at the block's end, which also ends the loop.
        const char* next = feed != nullptr ? feed + 1 : end;
        // A line without a colon is passed over, so it is neither found nor copied.
        if (colon != nullptr && !visit(line, static_cast<size_t>(colon - line), colon + 1, stop, next))
            return;
        line = next;
    }
}

static bool SameName(const char* name, size_t length, const char* wanted)
{
    // The name in the block ends at its colon, not at a NUL, so the lengths are compared first and
    // strncasecmp stays inside the name.
    return strlen(wanted) == length && strncasecmp(name, wanted, length) == 0;
}

bool CAnswerHeaders::Find(const char* name, char* value, size_t size) const
{
    bool found = false;
    EachLine([&](const char* line, size_t nameLength, const char* start, const char* stop, const char*) {
        if (!SameName(line, nameLength, name))
            return true;
        while (start < stop && (*start == ' ' || *start == '\t'))
            start++;
        while (stop > start && (stop[-1] == ' ' || stop[-1] == '\t' || stop[-1] == '\r'))
            stop--;
        size_t length = static_cast<size_t>(stop - start);
        // One byte is kept for the NUL: a size of 64 takes at most 63 characters. A longer value
        // ends the search too, without trying a later line of that name.
        if (length < size) {
            memcpy(value, start, length);
            value[length] = '\0';
            found = true;
        }
        return false;
    });
    return found;
}

bool CAnswerHeaders::Has(const char* name) const
{
    bool found = false;
    EachLine([&](const char* line, size_t nameLength, const char*, const char*, const char*) {
        found = SameName(line, nameLength, name);
        return !found;
    });
    return found;
}

bool CAnswerHeaders::IsSuccess() const
{
    char status[64];
    if (!Has("Status"))
        return true;
    // "200" and "200 OK" pass, "2000" does not. A status too long for the buffer counts as no
    // success.
    return Find("Status", status, sizeof status) && strncmp(status, "200", 3) == 0 &&
           (status[3] == '\0' || status[3] == ' ');
}

bool CAnswerHeaders::ForbidsStoring() const
{
    bool forbids = false;
    EachLine([&](const char* line, size_t nameLength, const char* start, const char* stop, const char*) {
        if (!SameName(line, nameLength, "Cache-Control"))
            return true;
        // Directives are separated by commas; no-store takes no value.
        for (const char* word = start; word < stop;) {
            while (word < stop && (*word == ' ' || *word == '\t' || *word == ','))
                word++;
            const char* wordEnd = word;
            // With "max-age=0, no-store" the first word ends at '=', the loop below skips "=0" up
            // to the comma, and the next round compares "no-store".
            while (wordEnd < stop && *wordEnd != ',' && *wordEnd != ' ' && *wordEnd != '\t' && *wordEnd != '=')
                wordEnd++;
            if (SameName(word, static_cast<size_t>(wordEnd - word), "no-store"))
                forbids = true;
            while (wordEnd < stop && *wordEnd != ',')
                wordEnd++;
            word = wordEnd;
        }
        return !forbids;
    });
    return forbids;
}

bool CAnswerHeaders::CopyLines(const char* name, CByteBuffer* out) const
{
    bool copied = true;
    EachLine([&](const char* line, size_t nameLength, const char*, const char* stop, const char*) {
        // The line feed is appended separately, so a last line that lacked one gets it as well.
        if (SameName(line, nameLength, name))
            copied = out->Append(line, static_cast<size_t>(stop - line)) && out->Append("\n", 1);
        return copied;
    });
    return copied;
}

bool CAnswerHeaders::CopyTagged(CByteBuffer* out) const
{
    bool copied = true;
    EachLine([&](const char* line, size_t nameLength, const char*, const char* stop, const char*) {
        // The other lines keep their order, so the same headers in another order give different
        // bytes.
        if (!SameName(line, nameLength, "ETag") && !SameName(line, nameLength, "X-Request-Id"))
            copied = out->Append(line, static_cast<size_t>(stop - line)) && out->Append("\n", 1);
        return copied;
    });
    return copied;
}
