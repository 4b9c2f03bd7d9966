// What the program knows of the HTTP request: the user agent and the
// UTF-8 converted fields of the query string and of a form body, url-encoded
// or multipart.
#ifndef PELM_CREQUEST_H
#define PELM_CREQUEST_H

#include <libxml/encoding.h>
#include <libxml/xmlstring.h>
#include <stddef.h>

#include "request/CCgiVariables.h"
#include "base/CByteBuffer.h"
#include "request/CEncodingHandlers.h"
#include "request/CFieldIntake.h"
#include "request/CRequestFields.h"
#include "request/CRequestInput.h"
#include "request/CRequestLimits.h"
#include "request/WebEncodings.h"

class CRequest {
public:
    // The fields come from the variables and, for a form post, the body read
    // from input (borrowed; null means standard input); conversions keep
    // their decoders in encodings (borrowed; null: none kept).
    explicit CRequest(const CCgiVariables& variables, CRequestInput* input = nullptr,
                      const CRequestLimits& limits = CRequestLimits(), CEncodingHandlers* encodings = nullptr);
    ~CRequest();

    // Reads the CGI variables and, for a form post, the input. False
    // after kErrBadRequestData (a malformed multipart body),
    // kErrBodyTooLarge, kErrTooManyFields or kErrFieldTooLarge (a field over
    // the size limit; kErrQueryFieldTooLarge in the query string).
    bool Parse();

    const xmlChar* UserAgent() const { return userAgent_; }
    // The value of the first field named name, or null.
    const xmlChar* FindField(const xmlChar* name) const { return fields_.Find(name); }
    const CRequestFields& Fields() const { return fields_; }
    // The limits in force, the request's own variables applied.
    const CRequestLimits& Limits() const { return limits_; }

    CRequest(const CRequest&) = delete;
    CRequest& operator=(const CRequest&) = delete;

private:
    bool ParseFields();
    bool ParseQueryString();
    // Splits the length bytes of text (terminated after them) into pairs;
    // returns the length of the unfinished pair moved to the start of text.
    size_t ParsePairs(char* text, size_t length, bool final);
    // Url-decodes one pair and keeps it.
    void AddPair(char* name, char* value);
    bool ReadBody(const char* contentType);
    bool ReadUrlEncoded(CRequestInput* input, size_t remaining);
    bool ReadMultipart(CRequestInput* input, size_t remaining, const char* contentType);
    // Reads at most want bytes to the end of buffer; *got is 0 at the end
    // of the body. False after kErrBodyTooLarge or when out of memory.
    bool ReadMore(CRequestInput* input, CByteBuffer* buffer, size_t want, size_t* got);
    // Converts the fields from the one at offset (count before it) on, all
    // of one source, to UTF-8: from the encoding named for the source (null:
    // none), else from the one its _charset_ field names, else each from its
    // guess.
    bool ConvertFields(size_t offset, size_t count, const SWebEncoding* named);

    CCgiVariables variables_;
    CRequestInput* input_;
    CRequestLimits limits_;
    CEncodingHandlers* encodings_;
    xmlChar* userAgent_;
    CRequestFields fields_;
    // Where the parsers hand the fields, checked against the limits.
    CFieldIntake intake_;
    // Body bytes read so far.
    size_t bodyBytes_;
};

#endif
