// The page vocabulary: every element of the page namespace, the attributes
// it takes, where in a page it is read and by what. The views, tasks and
// inline values recognise their elements through it, and the page checker
// reports against it, so a name is declared once.
#ifndef PELM_PAGEVOCABULARY_H
#define PELM_PAGEVOCABULARY_H

#include <libxml/tree.h>

enum EPageElement {
    kPageViewer,
    kPageTemplate,
    kPageOutput,
    kPageHeader,
    kPageTranslate,
    kPageSource,
    kPageStylesheet,
    kPageTransfer,
    kPageWithParam,
    kPageInclude,
    kPageCallTemplate,
    kPageParamOf,
    kPageSystem,
    kPageConnect,
    kPageInstanceData,
    kPageUnknown
};

// Where an element is read, as a set of these.
enum EPagePlace {
    kPlaceRoot = 1,           // the page's root element
    kPlaceViewer = 2,         // a child of the viewer root
    kPlaceTask = 4,           // a task: in an output, or in template content
    kPlaceTranslate = 8,      // a child of translate
    kPlaceValue = 16,         // inside header or with-param content, or XUpdate content
    kPlaceModifications = 32,  // a child of xupdate:modifications, or in XUpdate content
    kPlaceStylesheet = 64,     // a child of stylesheet or transfer
    kPlaceHeader = 128         // inside header content
};

struct SPageElement {
    const char* name;
    // Null-terminated; the first one, when marked required, must be there.
    const char* attributes[5];
    bool firstRequired;
    // The attribute that names a file, or null.
    const char* reference;
    unsigned places;
    // What reads it, for the author: where it belongs.
    const char* readBy;
};

// The element's entry by its local name; the caller has checked that it is
// in the page namespace. kPageUnknown for a name outside the vocabulary.
EPageElement PageElementOf(xmlNodePtr element);
// kPageUnknown has no row.
const SPageElement& PageElementRow(EPageElement element);

#endif
