/*
 * Holds the page vocabulary as one constant table. A caller turns an element's name into its enum
 * value, then uses that value as the index of the row that gives its attributes, places and
 * reader. Both steps rest on the rows standing in the order of EPageElement.
 */
#include "page/PageVocabulary.h"

#include "xml/Namespaces.h"

namespace {

// The two bits together are 16 | 32 = 48; a row with this set may stand in either place.
const unsigned kInValue = kPlaceValue | kPlaceModifications;

// Indexed by EPageElement.
const SPageElement kElements[kPageUnknown] = {
    {"viewer", {nullptr}, false, nullptr, kPlaceRoot, "the root of a page"},
    {"template", {"enable-direct-call", "etag", nullptr}, false, nullptr, kPlaceRoot, "the root of a page"},
    {"output", {"ua", "content-type", "etag", nullptr}, false, nullptr, kPlaceViewer, "a viewer, as its child"},
    {"header", {"name", nullptr}, true, nullptr, kPlaceTask, "an output or template content"},
    {"translate", {nullptr}, false, nullptr, kPlaceTask | kPlaceHeader, "an output, template content or a header"},
    {"source", {"uri", nullptr}, true, "uri", kPlaceTranslate, "a translate, as its child"},
    {"stylesheet", {"uri", "environment", nullptr}, true, "uri", kPlaceTranslate, "a translate, as its child"},
    {"transfer", {"uri", "environment", nullptr}, true, "uri", kPlaceTranslate, "a translate, as its child"},
    {"with-param", {"name", "value", "fixed", nullptr}, true, nullptr, kPlaceStylesheet,
     "a stylesheet or transfer, as its child"},
    {"include", {"uri", nullptr}, true, "uri", kPlaceTask, "an output or template content"},
    {"call-template", {"href", nullptr}, true, "href", kPlaceTask, "an output or template content"},
    {"param-of", {"name", "default", "encode", nullptr}, true, nullptr, kInValue,
     "the content of a header, a with-param or an XUpdate instruction"},
    {"system", {"environment", "now", "utc", nullptr}, false, nullptr, kInValue,
     "the content of a header, a with-param or an XUpdate instruction"},
    {"connect", {"href", nullptr}, true, "href", kPlaceModifications, "xupdate:modifications"},
    // Known only to be refused: in XUpdate content it fails the command.
    {"instanceData", {nullptr}, false, nullptr, 0, "nothing"},
};

}  // namespace

EPageElement PageElementOf(xmlNodePtr element)
{
    for (int i = 0; i < kPageUnknown; i++) {
        // The row number becomes the enum value, so a row out of order would name the wrong
        // element: "translate" is row 4, which is kPageTranslate.
        if (HasName(element, kElements[i].name))
            return static_cast<EPageElement>(i);
    }
    return kPageUnknown;
}

const SPageElement& PageElementRow(EPageElement element)
{
    // The value is the index itself. kPageUnknown is 15, one past the last row, so the caller must
    // rule it out first.
    return kElements[element];
}
