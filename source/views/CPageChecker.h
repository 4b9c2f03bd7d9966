// Reads a loaded page for what its author can mend: page elements and
// attributes that nothing knows, required attributes that are missing, and
// references that name no file. Each finding is one warning that names the
// page file and the line.
#ifndef PELM_CPAGECHECKER_H
#define PELM_CPAGECHECKER_H

#include <libxml/tree.h>

class CDocument;

class CPageChecker {
public:
    // The document is borrowed and must be loaded.
    explicit CPageChecker(CDocument* document);

    // Only what serving the page passes over silently: unknown elements
    // and attributes.
    unsigned long CheckNames();
    // Everything, for an author checking pages before they are served.
    unsigned long CheckAll();

    // One entry of the table of page elements.
    struct Element;

private:
    void Walk(xmlNodePtr first, bool everything);
    void CheckElement(xmlNodePtr element, bool everything);
    void CheckKnown(xmlNodePtr element, const Element* known, bool everything);
    void CheckAttributes(xmlNodePtr element, const Element* known);
    void CheckReference(xmlNodePtr element, const char* attribute);
    void CheckTranslate(xmlNodePtr element);
    void Report(xmlNodePtr node, const char* format, ...) __attribute__((format(printf, 3, 4)));
    static const Element* Find(xmlNodePtr element, bool xupdate);

    CDocument* document_;
    xmlNsPtr pageNs_;
    unsigned long findings_;
};

#endif
