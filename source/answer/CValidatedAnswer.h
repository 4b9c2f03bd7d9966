// The response stream of a GET or HEAD request, between the view and the
// real response: it holds the header lines back until the empty line that
// ends them, and then decides.
//
// - The page wrote its own ETag: a matching If-None-Match turns the answer
//   into "Status: 304 Not Modified"; otherwise it passes unchanged.
// - Validators are on (the setting, or etag="yes" of the page; etag="no"
//   wins), the answer is a success, stores and cookies are allowed, and the
//   page changes no stored file: the body is held too, and the answer gets
//   a strong ETag, the hash of its header lines and body, and, when it
//   depends only on files, Last-Modified. A body larger than
//   kLargestTaggedBody is sent as it comes, without validators.
// - Otherwise everything passes as it comes.
//
// A 304 carries the ETag, Cache-Control, Vary, Expires and Content-Location
// lines the answer would have carried, and no body. A malformed
// If-None-Match or If-Modified-Since is ignored.
#ifndef PELM_CVALIDATEDANSWER_H
#define PELM_CVALIDATEDANSWER_H

#include <time.h>

#include "answer/CAnswerRecord.h"
#include "base/CByteBuffer.h"
#include "answer/CContentHash.h"
#include "io/COutputStream.h"

class CAnswerHeaders;

class CValidatedAnswer : public COutputStream {
public:
    enum : size_t { kLargestTaggedBody = static_cast<size_t>(32) << 20 };
    enum { kTagSize = 80 };

    // All borrowed: target receives the answer; the conditional fields may
    // be null; record tells what the answer depended on.
    CValidatedAnswer(COutputStream* target, bool validators, const char* ifNoneMatch, const char* ifModifiedSince,
                     const CAnswerRecord* record);

    int Write(const void* data, size_t length) override;
    // Sends what is held; once, after the view's output is complete.
    void Finish();

    // The entity tag the answer carried (the page's own or the computed
    // one), empty when none.
    const char* Tag() const { return tag_; }
    // The Last-Modified time it carried; 0 for none.
    time_t LastModified() const { return lastModified_; }
    // The lines a 304 repeats besides ETag, as the answer carried them.
    const CByteBuffer& RepeatedLines() const { return repeated_; }
    // The tag was computed here (not the page's own).
    bool IsComputed() const { return computed_; }

    // Whether a request with these fields may be answered 304 for an answer
    // with tag and lastModified (0: none) at now.
    static bool Satisfies(const char* ifNoneMatch, const char* ifModifiedSince, const char* tag,
                          time_t lastModified, time_t now);
    // "Status: 304 Not Modified", the ETag line and the repeated lines.
    static void WriteNotModified(COutputStream* target, const char* tag, const CByteBuffer& repeated);
    // The IMF-fixdate of moment into text (at least 30 bytes).
    static void FormatDate(time_t moment, char* text, size_t size);

    CValidatedAnswer(const CValidatedAnswer&) = delete;
    CValidatedAnswer& operator=(const CValidatedAnswer&) = delete;

private:
    enum Phase { kHeaders, kPassing, kHolding, kDropping };

    void Decide();
    bool ValidatorsWanted(const CAnswerHeaders& headers) const;
    bool CollectRepeated(const CAnswerHeaders& headers);
    void PassHeld();
    void Body(const char* data, size_t length);

    COutputStream* target_;
    bool validators_;
    const char* ifNoneMatch_;
    const char* ifModifiedSince_;
    const CAnswerRecord* record_;
    Phase phase_;
    CByteBuffer head_;
    // Added header lines (Last-Modified) of a held answer.
    CByteBuffer added_;
    CByteBuffer body_;
    CByteBuffer repeated_;
    // Set up only for an answer that gets a tag.
    CContentHash hash_;
    char tag_[kTagSize];
    time_t lastModified_;
    bool computed_;
};

#endif
