// Reads a loaded page for what its author can mend, against the page
// vocabulary and the XUpdate language: elements and attributes that nothing
// knows or that stand where nothing reads them, required attributes that are
// missing, references that name no file, XPath expressions that do not
// compile, and a layout that spoils every answer. Each finding is one line
// that names the page file and the line.
#ifndef PELM_CPAGECHECKER_H
#define PELM_CPAGECHECKER_H

#include <libxml/tree.h>

#include "page/PageVocabulary.h"

class CDocument;

class CPageChecker {
public:
    // The document is borrowed and must be loaded.
    explicit CPageChecker(CDocument* document);

    // Only what serving the page passes over silently, unknown elements and
    // attributes, as warnings "FILE:LINE: text" for the log.
    void CheckNames();
    // Everything, for an author checking pages before they are served: one
    // warning "FILE:LINE: error: text" or "FILE:LINE: warning: text" each.
    // Returns the number of errors.
    unsigned long CheckAll();

private:
    enum ESeverity { kError, kWarning };

    void Walk(xmlNodePtr first, unsigned place);
    void CheckElement(xmlNodePtr element, EPageElement kind, unsigned place);
    void CheckXUpdate(xmlNodePtr element);
    void CheckAttributes(xmlNodePtr element, const SPageElement& known);
    void CheckReference(xmlNodePtr element, const char* attribute);
    void CheckTranslate(xmlNodePtr element);
    void CheckExpression(xmlNodePtr element, const char* attribute);
    void CheckRoot(xmlNodePtr root);
    unsigned PlaceOfChildren(xmlNodePtr element, unsigned place) const;
    void Report(ESeverity severity, xmlNodePtr node, const char* format, ...)
        __attribute__((format(printf, 4, 5)));

    CDocument* document_;
    xmlNsPtr pageNs_;
    // Whether everything is checked, or only names.
    bool everything_;
    unsigned long errors_;
};

#endif
