// A multipart/form-data body read in pieces: the text parts become fields
// (name from Content-Disposition, value as sent, not url-decoded), a file
// part becomes a field whose value is the file's name, and the file's
// content is passed over. Memory stays within the part headers, the value
// being gathered (at most one byte over the field limit, which the sink
// then refuses) and a delimiter's length of carried bytes.
#ifndef PELM_CMULTIPARTPARSER_H
#define PELM_CMULTIPARTPARSER_H

#include <stddef.h>

#include "base/CByteBuffer.h"
#include "request/CFieldSink.h"

class CMultipartParser {
public:
    enum EResult { kGoOn, kMalformed, kStopped, kOutOfMemory };

    // sink is borrowed; fieldBytes is the largest value the sink accepts.
    CMultipartParser(CFieldSink* sink, size_t fieldBytes);

    // The boundary parameter of the content type (quotes removed); false
    // when it is no boundary (empty, longer than 70 bytes).
    bool SetBoundary(const char* boundary, size_t length);
    // Parses as far as the bytes allow and keeps the rest for the next.
    EResult Feed(const char* bytes, size_t length);
    // At the end of the body: kMalformed unless the closing delimiter came
    // (or the body was empty).
    EResult Finish();

    CMultipartParser(const CMultipartParser&) = delete;
    CMultipartParser& operator=(const CMultipartParser&) = delete;

private:
    enum EState { kPreamble, kAfterDelimiter, kHeaders, kBody, kDone };

    // Each returns kGoOn with *advanced set when it used bytes; kGoOn with
    // it unset when it needs more.
    EResult ParsePreamble(bool* advanced);
    EResult ParseAfterDelimiter(bool* advanced);
    EResult ParseHeaders(bool* advanced);
    EResult ParseBody(bool* advanced);
    EResult ParseDisposition(const char* value, size_t length);
    EResult TakeContent(const char* bytes, size_t length);
    EResult EndPart();

    CFieldSink* sink_;
    size_t fieldBytes_;
    EState state_;
    bool sawBytes_;
    // "\r\n--" and the boundary: what ends a part's content.
    CByteBuffer delimiter_;
    CByteBuffer pending_;
    CByteBuffer name_;
    CByteBuffer value_;
    bool isFile_;
};

#endif
