// One HTTP header line, from a page's header element or made by the viewer
// for its Content-type line. A header whose content holds a transform gets
// its value when it executes.
#ifndef PELM_CHEADERTASK_H
#define PELM_CHEADERTASK_H

#include "base/CList.h"
#include "base/CXmlString.h"
#include "page/CTaskBase.h"

class CHeaderTask : public CTaskBase {
public:
    // Name and value come from Setup.
    CHeaderTask();
    // Copies both; either may be null. No Setup follows.
    CHeaderTask(const xmlChar* name, const xmlChar* value);
    ~CHeaderTask() override;

    bool Setup(CDocument* document, xmlNodePtr element) override;
    bool Execute() override;
    void Output(COutputStream* stream) override;

    // False when a copy made by the constructor failed.
    bool IsComplete() const;
    // True for a Content-type line (header names ignore letter case).
    bool IsContentType() const;
    // True for a Vary line.
    bool IsVary() const;
    // The value as built; null when there is none.
    const xmlChar* Value() const { return value_.Get(); }

    // Writes length bytes of text as a header field: without blanks at its
    // ends and without control bytes.
    static void WriteField(COutputStream* stream, const char* text, size_t length);
    // True for a Status line.
    bool IsStatus() const;
    // True when a transform in the content gives the value.
    bool IsComputed() const { return computed_; }
    // Whether Output writes a line: a computed value that came out empty
    // writes none.
    bool WritesLine() const;
    // Output writes nothing from now on: another line takes this one's
    // place.
    void Suppress() { suppressed_ = true; }

private:
    bool CheckComputed() const;

    CXmlString name_;
    CXmlString value_;
    bool complete_;
    // The pieces of a computed value; empty otherwise.
    CList parts_;
    bool computed_;
    bool suppressed_;
};

#endif
