// What the program knows of the HTTP request: the user agent and the url-
// decoded, UTF-8 converted fields of the query string and form body.
#ifndef PELM_CREQUEST_H
#define PELM_CREQUEST_H

#include <libxml/encoding.h>
#include <libxml/xmlstring.h>
#include <stddef.h>

#include "CCgiVariables.h"
#include "CEncodingHandlers.h"
#include "CRequestFields.h"
#include "CRequestInput.h"
#include "CRequestLimits.h"

class CRequest {
public:
    // The fields come from the variables and, for a form post, the body read
    // from input (borrowed; null means standard input); conversions keep
    // their decoders in encodings (borrowed; null: none kept).
    explicit CRequest(const CCgiVariables& variables, CRequestInput* input = nullptr,
                      const CRequestLimits& limits = CRequestLimits(), CEncodingHandlers* encodings = nullptr);
    ~CRequest();

    // Reads the CGI variables and, for a form post, the input. False
    // after error 16 (a pair too long), 31 (a body over the size limit) or
    // 32 (more fields than the limit).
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
    int ParsePairs(char* text, size_t length, bool final);
    void AddField(char* name, char* value);
    bool ReadBody();
    // Converts the fields from the one at offset (count before it) on, all
    // of one source, to UTF-8: from the encoding named for the source, else
    // from the one its _charset_ field names, else each from its guess.
    bool ConvertFields(size_t offset, size_t count, bool named, xmlCharEncoding encoding);

    CCgiVariables variables_;
    CRequestInput* input_;
    CRequestLimits limits_;
    CEncodingHandlers* encodings_;
    xmlChar* userAgent_;
    CRequestFields fields_;
    // Set by AddField: a byte that may need converting arrived.
    bool sawEncodedBytes_;
    // Set by AddField when the fields are over their limit.
    bool tooManyFields_;
};

#endif
