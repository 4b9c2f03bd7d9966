// What the program knows of the HTTP request: the user agent and the url-
// decoded, UTF-8 converted fields of the query string and form body.
#ifndef PELM_CREQUEST_H
#define PELM_CREQUEST_H

#include <libxml/encoding.h>
#include <libxml/xmlstring.h>
#include <stddef.h>

#include "CRequestFields.h"
#include "CRequestInput.h"
#include "CRequestLimits.h"

class CRequest {
public:
    // The form body is read from input (borrowed); null means standard input.
    explicit CRequest(CRequestInput* input = nullptr, const CRequestLimits& limits = CRequestLimits());
    ~CRequest();

    // Reads the CGI environment and, for a form post, the input. False
    // after error 16 (a pair too long), 31 (a body over the size limit) or
    // 32 (more fields than the limit).
    bool Parse();

    const xmlChar* UserAgent() const { return userAgent_; }
    // The value of the first field named name, or null.
    const xmlChar* FindField(const xmlChar* name) const { return fields_.Find(name); }
    const CRequestFields& Fields() const { return fields_; }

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

    CRequestInput* input_;
    CRequestLimits limits_;
    xmlChar* userAgent_;
    CRequestFields fields_;
    // Set by AddField: a byte that may need converting arrived.
    bool sawEncodedBytes_;
    // Set by AddField when the fields are over their limit.
    bool tooManyFields_;
};

#endif
