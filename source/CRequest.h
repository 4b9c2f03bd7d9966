// What the program knows of the HTTP request: the user agent and the url-
// decoded, UTF-8 converted fields of the query string and form body.
#ifndef PELM_CREQUEST_H
#define PELM_CREQUEST_H

#include <libxml/xmlstring.h>
#include <stddef.h>

#include "CCgiVariables.h"
#include "CEncodingHandlers.h"
#include "CList.h"
#include "CParameter.h"
#include "CRequestInput.h"

class CRequest {
public:
    // The fields come from the variables and, for a form post, the body read
    // from input (borrowed; null means standard input); conversions keep
    // their handlers in encodings (borrowed; null: none kept).
    explicit CRequest(const CCgiVariables& variables, CRequestInput* input = nullptr,
                      CEncodingHandlers* encodings = nullptr);
    ~CRequest();

    // Reads the CGI variables and, for a form post, the input.
    // False after error 16.
    bool Parse();

    const xmlChar* UserAgent() const { return userAgent_; }
    CParameter* FindParameter(const xmlChar* name) const;
    const CList& Parameters() const { return parameters_; }

    CRequest(const CRequest&) = delete;
    CRequest& operator=(const CRequest&) = delete;

private:
    bool ParseFields();
    bool ParseQueryString();
    // Splits the length bytes of text (terminated after them) into pairs;
    // returns the length of the unfinished pair moved to the start of text.
    int ParsePairs(char* text, size_t length, bool final);
    void AddParameter(char* name, char* value);
    bool ReadBody();

    CCgiVariables variables_;
    CRequestInput* input_;
    CEncodingHandlers* encodings_;
    xmlChar* userAgent_;
    CList parameters_;
};

#endif
