// One piece of a header value whose content holds a transform: text and
// inline values built while the page is read, or a translate task whose
// result gives its string value when the header executes.
#ifndef PELM_CHEADERPART_H
#define PELM_CHEADERPART_H

#include <libxml/tree.h>

#include "base/CList.h"
#include "base/CXmlString.h"
#include "base/CListItem.h"

class CDocument;
class CTranslateTask;

class CHeaderPart : public CListItem {
public:
    // A text piece, empty so far.
    CHeaderPart();
    // A transform; takes ownership of the set-up task.
    explicit CHeaderPart(CTranslateTask* task);
    ~CHeaderPart() override;

    // Whether the element's content holds a translate element of pageNs.
    static bool HoldsTransform(xmlNodePtr element, xmlNsPtr pageNs);
    // Appends the pieces of the element's content to parts, in document
    // order; every transform among them is set up now. False after an error.
    static bool Build(CDocument* document, xmlNodePtr element, xmlNsPtr pageNs, CList* parts);
    // Runs the transforms in order and joins every piece into *value, a new
    // string owned by the caller without blanks at its ends; null when
    // nothing remains. False after an error.
    static bool Join(const CList& parts, xmlChar** value);

    CHeaderPart(const CHeaderPart&) = delete;
    CHeaderPart& operator=(const CHeaderPart&) = delete;

private:
    static bool AppendText(CList* parts, const xmlChar* text);
    static bool AppendTransform(CDocument* document, xmlNodePtr element, CList* parts);
    // The piece's text, running its transform first; owned by the caller.
    bool Evaluate(xmlChar** text) const;

    CXmlString text_;
    CTranslateTask* task_;
};

#endif
