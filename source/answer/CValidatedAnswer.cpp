/*
 * Moves one answer through four phases. Write gathers bytes in head_ until the empty line, Decide
 * then picks passing, holding or dropping, and Body treats the remaining bytes accordingly. A held
 * answer reaches target_ when Finish sends it or when PassHeld gives up on it, so Finish must
 * follow the last Write. The tag, date and computed flag settle along the way, and are final only
 * after Finish.
 */
#include "answer/CValidatedAnswer.h"

#include <stdio.h>
#include <string.h>

#include "answer/CAnswerHeaders.h"
#include "answer/CEntityTag.h"

// The lines a 304 repeats, besides ETag.
static const char* const kRepeated[] = {"Cache-Control", "Vary", "Expires", "Content-Location"};

// The pointers are kept as given, so the strings and the record must outlive Finish.
CValidatedAnswer::CValidatedAnswer(COutputStream* target, bool validators, const char* ifNoneMatch,
                                   const char* ifModifiedSince, const CAnswerRecord* record)
    : target_(target), validators_(validators), ifNoneMatch_(ifNoneMatch), ifModifiedSince_(ifModifiedSince),
      record_(record), phase_(kHeaders), tag_(), lastModified_(0), computed_(false)
{
}

// The header block ends at the first empty line: a line feed at the start,
// or two in a row. from: where the bytes not yet looked at begin.
static const char* EndOfHeaders(const char* data, size_t size, size_t from)
{
    if (size > 0 && data[0] == '\n')
        return data;
    // Starting at from still compares with the byte before it, so a pair split over two writes is
    // found: after "A: b\n", a write of "\nbody" has from 5 and matches at index 5. The lower
    // bound of 1 keeps i - 1 inside the data.
    for (size_t i = from > 1 ? from : 1; i < size; i++) {
        if (data[i] == '\n' && data[i - 1] == '\n')
            return data + i;
    }
    return nullptr;
}

int CValidatedAnswer::Write(const void* data, size_t length)
{
    const char* bytes = static_cast<const char*>(data);
    if (phase_ != kHeaders) {
        Body(bytes, length);
        return static_cast<int>(length);
    }
    size_t before = head_.Length();
    // A failed Append leaves head_ as it was, so the held bytes and then the new ones go out in
    // order, none twice.
    if (!head_.Append(bytes, length)) {
        // Out of memory: what is held goes out as it is.
        phase_ = kPassing;
        target_->Write(head_.Text(), head_.Length());
        target_->Write(bytes, length);
        return static_cast<int>(length);
    }
    const char* end = EndOfHeaders(head_.Text(), head_.Length(), before);
    if (end == nullptr)
        return static_cast<int>(length);
    // The rest after the empty line is body.
    size_t headLength = static_cast<size_t>(end - head_.Text()) + 1;
    // Earlier writes were searched without a match, so the end lies in this one and the
    // subtraction cannot wrap. In the split "A: b\n" and "\nbody", headLength is 6 and before is
    // 5, so the body starts at offset 1.
    size_t bodyStart = headLength - before;
    // Cuts off the body bytes that Append took along; they go to Body from the caller's buffer
    // instead.
    head_.SetLength(headLength);
    Decide();
    if (bodyStart < length)
        Body(bytes + bodyStart, length - bodyStart);
    return static_cast<int>(length);
}

void CValidatedAnswer::Body(const char* data, size_t length)
{
    if (phase_ == kPassing) {
        target_->Write(data, length);
        return;
    }
    if (phase_ == kDropping)
        return;
    // Exactly kLargestTaggedBody bytes are still held; one more gives up. In either failure body_
    // lacks this piece, so it is written right after PassHeld.
    if (body_.Length() + length > kLargestTaggedBody || !body_.Append(data, length)) {
        PassHeld();
        target_->Write(data, length);
        return;
    }
    hash_.Add(data, length);
}

// Too large to hold, or out of memory: the answer goes out without
// validators.
void CValidatedAnswer::PassHeld()
{
    // With this phase Finish sends nothing more. The fields are reset so that the accessors
    // describe the answer as sent.
    phase_ = kPassing;
    tag_[0] = '\0';
    lastModified_ = 0;
    computed_ = false;
    target_->Write(head_.Text(), head_.Length());
    target_->Write(body_.Text(), body_.Length());
    body_.Clear();
}

bool CValidatedAnswer::ValidatorsWanted(const CAnswerHeaders& headers) const
{
    // The record is read when the header block ends; what it gains later does not change this
    // decision.
    bool wanted = record_->Choice() == CAnswerRecord::kEtagUnset ? validators_
                                                                 : record_->Choice() == CAnswerRecord::kEtagYes;
    return wanted && !headers.ForbidsStoring() && !headers.Has("Set-Cookie") && !record_->HasModifications();
}

bool CValidatedAnswer::CollectRepeated(const CAnswerHeaders& headers)
{
    // One failed copy makes Decide pass the answer on, so no 304 goes out with only part of these
    // lines.
    for (const char* name : kRepeated) {
        if (!headers.CopyLines(name, &repeated_))
            return false;
    }
    return true;
}

void CValidatedAnswer::Decide()
{
    // Without the empty line.
    CAnswerHeaders headers(head_.Text(), head_.Length() - 1);
    // Set first, so that each early return below leaves the rest of the answer passing through.
    phase_ = kPassing;
    if (!headers.IsSuccess() || !CollectRepeated(headers)) {
        target_->Write(head_.Text(), head_.Length());
        return;
    }
    if (headers.Has("ETag")) {
        if (!headers.Find("ETag", tag_, sizeof tag_))
            tag_[0] = '\0';
        // The null date and zero times leave If-None-Match as the only way to a 304 for a page's
        // own tag.
        if (tag_[0] != '\0' && Satisfies(ifNoneMatch_, nullptr, tag_, 0, 0)) {
            WriteNotModified(target_, tag_, repeated_);
            // The 304 is already complete, so Body must swallow whatever the view still writes.
            phase_ = kDropping;
            return;
        }
        target_->Write(head_.Text(), head_.Length());
        return;
    }
    if (!ValidatorsWanted(headers) || !hash_.Start()) {
        target_->Write(head_.Text(), head_.Length());
        return;
    }
    // Otherwise the time stays 0, which means no Last-Modified line and no match by date.
    if (record_->DependsOnlyOnFiles() && record_->Files().Count() > 0)
        lastModified_ = record_->Files().NewestModification();
    CByteBuffer tagged;
    // Nothing has been sent yet, so a failure in these steps can still fall back to the original
    // header block.
    bool ready = headers.CopyTagged(&tagged);
    if (lastModified_ != 0) {
        char date[64];
        FormatDate(lastModified_, date, sizeof date);
        char line[96];
        int length = snprintf(line, sizeof line, "Last-Modified: %s\n", date);
        ready = ready && length > 0 && added_.Append(line, static_cast<size_t>(length));
    }
    if (!ready) {
        lastModified_ = 0;
        target_->Write(head_.Text(), head_.Length());
        return;
    }
    // Body adds its bytes after these, so the order here is part of the tag. Last-Modified is
    // hashed too: a newer file changes the hashed bytes even when the body stays the same. The
    // line feed separates header lines from body.
    hash_.Add(tagged.Text(), tagged.Length());
    hash_.Add(added_.Text(), added_.Length());
    hash_.Add("\n", 1);
    phase_ = kHolding;
}

void CValidatedAnswer::Finish()
{
    if (phase_ == kHeaders) {
        // No empty line ever came: nothing to decide on.
        target_->Write(head_.Text(), head_.Length());
        phase_ = kPassing;
        return;
    }
    // A passing or dropped answer has already sent all it will send.
    if (phase_ != kHolding)
        return;
    char hex[CContentHash::kHexLength + 1];
    hash_.Finish(hex);
    // The quotes belong to the entity tag, and tag_ keeps them for comparing and for sending.
    snprintf(tag_, sizeof tag_, "\"%s\"", hex);
    computed_ = true;
    phase_ = kPassing;
    // An empty hex means there is no hash: no 304 is tried, and the answer goes out in full
    // without an ETag but with any Last-Modified line.
    if (hex[0] != '\0' && Satisfies(ifNoneMatch_, ifModifiedSince_, tag_, lastModified_, time(nullptr))) {
        WriteNotModified(target_, tag_, repeated_);
        return;
    }
    // The header lines without their empty line, then the validators.
    target_->Write(head_.Text(), head_.Length() - 1);
    if (hex[0] != '\0') {
        target_->WriteString("ETag: ");
        target_->WriteString(tag_);
        target_->WriteString("\n");
    } else {
        tag_[0] = '\0';
        computed_ = false;
    }
    target_->Write(added_.Text(), added_.Length());
    target_->WriteString("\n");
    target_->Write(body_.Text(), body_.Length());
}

void CValidatedAnswer::FormatDate(time_t moment, char* text, size_t size)
{
    struct tm parts;
    gmtime_r(&moment, &parts);
    // Fixed English names, since those of strftime follow the locale. For moment 0, tm_wday 4
    // gives Thu, tm_mon 0 Jan and tm_year 70 the year 1970: "Thu, 01 Jan 1970 00:00:00 GMT".
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    snprintf(text, size, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[parts.tm_wday], parts.tm_mday,
             kMonths[parts.tm_mon], parts.tm_year + 1900, parts.tm_hour, parts.tm_min, parts.tm_sec);
}

// IMF-fixdate only; anything else is malformed here and ignored. The
// comparison is exact, so the text must be what Last-Modified said.
static bool SameDate(const char* field, time_t lastModified)
{
    char expected[64];
    CValidatedAnswer::FormatDate(lastModified, expected, sizeof expected);
    while (*field == ' ' || *field == '\t')
        field++;
    size_t length = strlen(expected);
    if (strncmp(field, expected, length) != 0)
        return false;
    // Only blanks may follow the date, so "GMT; length=5" does not match.
    for (const char* rest = field + length; *rest != '\0'; rest++) {
        if (*rest != ' ' && *rest != '\t')
            return false;
    }
    return true;
}

// The date counts only once its second is over: with lastModified 1000, now 1001 fails (1001 <
// 1001) and now 1002 passes.
bool CValidatedAnswer::Satisfies(const char* ifNoneMatch, const char* ifModifiedSince, const char* tag,
                                 time_t lastModified, time_t now)
{
    if (ifNoneMatch != nullptr) {
        CEntityTag::Result result = CEntityTag::MatchList(ifNoneMatch, tag);
        // A well-formed list decides alone, so a mismatch is final even if the date would match; a
        // malformed one leaves it to the date.
        if (result != CEntityTag::kMalformed)
            return result == CEntityTag::kMatch;
    }
    // A time within the last second may still see a change of the same
    // second, which the date cannot tell.
    return ifModifiedSince != nullptr && lastModified != 0 && lastModified + 1 < now &&
           SameDate(ifModifiedSince, lastModified);
}

// repeated must consist of whole lines with their line feeds, because the empty line follows it
// directly.
void CValidatedAnswer::WriteNotModified(COutputStream* target, const char* tag, const CByteBuffer& repeated)
{
    target->WriteString("Status: 304 Not Modified\nETag: ");
    target->WriteString(tag);
    target->WriteString("\n");
    target->Write(repeated.Text(), repeated.Length());
    target->WriteString("\n");
}
