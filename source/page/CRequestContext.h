// Everything that belongs to one request, made by the front end that
// received it and reached by every page, view and task of the request
// through their page document: the CGI variables, the document root, the
// errors raised, the parsed request, the call-template nesting depth, the
// kept encoding handlers, the stored files held, the record of what the
// answer depends on, and the stylesheet and document caches of the process.
// Nothing of a request lives anywhere else but the pointer to its error
// list (installed for the context's life, see CErrorReporter.h) and the
// current answer record, so one process can serve many requests.
#ifndef PELM_CREQUESTCONTEXT_H
#define PELM_CREQUESTCONTEXT_H

#include "answer/CAnswerRecord.h"
#include "request/CCgiVariables.h"
#include "page/CConfig.h"
#include "request/CEncodingHandlers.h"
#include "errors/CErrorList.h"
#include "base/CListItem.h"
#include "request/CRequest.h"
#include "request/CRequestInput.h"
#include "request/CRequestLimits.h"

class CDocumentCache;
class CStylesheetCache;

class CRequestContext {
public:
    // Everything is borrowed and must outlive the context: variables as for
    // CCgiVariables; the input of the form body
    // (null: standard input); the process's form limits, which the request's
    // variables may replace; the process's stylesheet cache (null: every
    // stylesheet is compiled afresh).
    // The context's error list receives what is raised until the context is
    // destroyed.
    CRequestContext(const char* const* variables, CRequestInput* input, const CRequestLimits& limits,
                    CStylesheetCache* stylesheets);
    ~CRequestContext();

    // Reads the document root and parses the request; false after an error
    // (38 first, when a limit's variable holds no usable value).
    bool Setup();
    // Only the document root, for pages served without a request; false
    // after an error.
    bool ReadDocumentRoot() { return config_.Setup(variables_); }

    const CCgiVariables& Variables() const { return variables_; }
    // What the request raised so far, in order.
    const CErrorList& Errors() const { return errors_; }
    const xmlChar* GetDocumentRoot() const { return config_.GetDocumentRoot(); }
    CRequest* GetRequest() { return &request_; }
    // Null when stylesheets are not kept.
    CStylesheetCache* Stylesheets() const { return stylesheets_; }
    // The process's parsed documents, borrowed; null when none are kept.
    CDocumentCache* Documents() const { return documents_; }
    void SetDocuments(CDocumentCache* documents) { documents_ = documents; }
    // What the answer depends on; current for the context's life.
    CAnswerRecord& Record() { return record_; }
    // The stored files the request holds, most recent first: a chain that
    // the store links and unlinks itself, empty again once the request's
    // commands are gone.
    CListItem** HeldFiles() { return &heldFiles_; }

    // Set by a viewer page, the page itself or one it embeds, that chooses
    // its output by the user agent: the answer must say so to caches.
    void NoteUserAgentChoice() { choosesByUserAgent_ = true; }
    bool ChoosesByUserAgent() const { return choosesByUserAgent_; }

    // Call-template set-ups in progress, outermost first.
    int Nesting() const { return nesting_; }
    void EnterNesting() { nesting_++; }
    void LeaveNesting() { nesting_--; }

    CRequestContext(const CRequestContext&) = delete;
    CRequestContext& operator=(const CRequestContext&) = delete;

private:
    CErrorList errors_;
    CCgiVariables variables_;
    CConfig config_;
    CEncodingHandlers encodings_;
    CRequest request_;
    CStylesheetCache* stylesheets_;
    CDocumentCache* documents_;
    CAnswerRecord record_;
    CListItem* heldFiles_;
    int nesting_;
    bool choosesByUserAgent_;
};

#endif
