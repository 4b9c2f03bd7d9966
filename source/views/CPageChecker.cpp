// The page checker. A name or attribute outside the page vocabulary is
// ignored when the page is served, and an element where nothing reads it is
// passed over or sent as markup, which is why such mistakes would otherwise
// go unseen.
#include "views/CPageChecker.h"

#include <libxml/globals.h>
#include <libxml/xpath.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "page/CDocument.h"
#include "errors/CErrorReporter.h"
#include "xml/Namespaces.h"
#include "xupdate/CXUpdate.h"
#include "base/CXmlString.h"
#include "xml/XmlHolders.h"

// Children of an element the checker does not know may stand anywhere.
static const unsigned kPlaceAnywhere = ~0u;

// The name as the page writes it, for the messages.
static void QualifiedName(char* out, size_t size, xmlNodePtr node, xmlNsPtr ns)
{
    // A default namespace has no prefix, so such a name is printed bare, as the page has it.
    if (ns != nullptr && ns->prefix != nullptr)
        snprintf(out, size, "%s:%s", AsText(ns->prefix), AsText(node->name));
    else
        snprintf(out, size, "%s", AsText(node->name));
}

static bool IsXUpdateElement(xmlNodePtr node)
{
    return node->type == XML_ELEMENT_NODE && node->ns != nullptr &&
           xmlStrEqual(node->ns->href, AsXml(XUPDATE_NAMESPACE_URI));
}

CPageChecker::CPageChecker(CDocument* document)
    : document_(document), pageNs_(FindPageNamespace(document->GetRoot())), everything_(false), errors_(0)
{
}

void CPageChecker::CheckNames()
{
    // Both flags are set anew on each run, so one checker can run CheckNames and CheckAll in turn
    // without mixing their counts.
    everything_ = false;
    errors_ = 0;
    Walk(document_->GetRoot(), kPlaceRoot);
}

unsigned long CPageChecker::CheckAll()
{
    // This must be set before CheckRoot, because Report reads it to choose the "error: " or
    // "warning: " label.
    everything_ = true;
    errors_ = 0;
    CheckRoot(document_->GetRoot());
    Walk(document_->GetRoot(), kPlaceRoot);
    return errors_;
}

// Visits first and its following siblings in a loop and recurses only into children, so the stack
// grows with the nesting of the page and not with its length. place is a set of kPlace bits that
// says what reads the elements at this level; it is handed down and never stored.
void CPageChecker::Walk(xmlNodePtr first, unsigned place)
{
    for (xmlNodePtr node = first; node != nullptr; node = node->next) {
        if (node->type != XML_ELEMENT_NODE)
            continue;
        bool page = pageNs_ != nullptr && node->ns == pageNs_;
        EPageElement kind = page ? PageElementOf(node) : kPageUnknown;
        // Plain markup is looked at only when it has attributes, since an attribute in the page
        // namespace is all that can be wrong with it.
        if (page || IsXUpdateElement(node) || node->properties != nullptr)
            CheckElement(node, kind, place);
        // Nothing is known about what an unknown page element would read, so its children may
        // stand anywhere; one misspelt name then gives one finding and not a further one for each
        // child's place.
        Walk(node->children, page && kind == kPageUnknown ? kPlaceAnywhere : PlaceOfChildren(node, place));
    }
}

// Where the children of an element stand, from what reads the element.
unsigned CPageChecker::PlaceOfChildren(xmlNodePtr element, unsigned place) const
{
    if (IsXUpdateElement(element))
        return kPlaceModifications | kPlaceValue;
    if (pageNs_ == nullptr || element->ns != pageNs_) {
        // Template content goes on inside markup; values and XUpdate
        // content are read through it.
        bool inTemplate = PageElementOf(document_->GetRoot()) == kPageTemplate;
        // In a template, markup among the tasks passes its place on whole, so a task nested in
        // several plain elements is still in its place. Elsewhere only the value and modification
        // bits survive: below markup inside a header, an inline value is still accepted but
        // kPlaceHeader is gone.
        if (place == kPlaceAnywhere || (inTemplate && (place & kPlaceTask) != 0))
            return place;
        return place & (kPlaceValue | kPlaceModifications);
    }
    // The default, 0, means that nothing reads page elements here: no bit can match, so
    // CheckElement reports any known page element below, whatever its places.
    switch (PageElementOf(element)) {
    case kPageViewer:
        return kPlaceViewer;
    case kPageTemplate:
    case kPageOutput:
        return kPlaceTask;
    case kPageHeader:
        return kPlaceValue | kPlaceHeader;
    case kPageWithParam:
        return kPlaceValue;
    case kPageTranslate:
        return kPlaceTranslate;
    case kPageStylesheet:
    case kPageTransfer:
        return kPlaceStylesheet;
    default:
        return 0;
    }
}

// Works from the general to the special: attributes in the page namespace are checked on any
// element, then XUpdate elements branch off, then foreign markup leaves. What remains is a page
// element, whose row in the vocabulary drives the other checks. Under CheckNames it ends after the
// names of elements and attributes.
void CPageChecker::CheckElement(xmlNodePtr element, EPageElement kind, unsigned place)
{
    char name[256];
    for (xmlAttrPtr attribute = element->properties; attribute != nullptr; attribute = attribute->next) {
        if (attribute->ns == nullptr || !xmlStrEqual(attribute->ns->href, AsXml(PELM_NAMESPACE_URI)))
            continue;
        // The cast holds because libxml2 lays out the first fields of xmlAttr and xmlNode alike,
        // and QualifiedName reads only the name from it.
        QualifiedName(name, sizeof name, reinterpret_cast<xmlNodePtr>(attribute), attribute->ns);
        Report(kError, element, "unknown page attribute %s", name);
    }
    if (IsXUpdateElement(element)) {
        if (everything_)
            CheckXUpdate(element);
        return;
    }
    if (pageNs_ == nullptr || element->ns != pageNs_)
        return;
    QualifiedName(name, sizeof name, element, element->ns);
    if (kind == kPageUnknown) {
        Report(kError, element, "unknown page element %s", name);
        return;
    }
    const SPageElement& known = PageElementRow(kind);
    CheckAttributes(element, known);
    if (!everything_)
        return;
    if (place != kPlaceAnywhere && (known.places & place) == 0)
        Report(kError, element, "%s is not read here; it belongs in %s", name, known.readBy);
    // The required attribute is the first one in the row, so the order of a row's attribute list
    // matters when firstRequired is set.
    if (known.firstRequired && !xmlHasProp(element, AsXml(known.attributes[0])))
        Report(kError, element, "%s without its attribute %s", name, known.attributes[0]);
    if (known.reference != nullptr)
        CheckReference(element, known.reference);
    if (kind == kPageTranslate)
        CheckTranslate(element);
}

void CPageChecker::CheckXUpdate(xmlNodePtr element)
{
    char name[256];
    QualifiedName(name, sizeof name, element, element->ns);
    if (!IsXUpdateInstruction(element)) {
        Report(kError, element, "unknown XUpdate element %s", name);
        return;
    }
    CheckExpression(element, "select");
    if (!HasName(element, "if"))
        return;
    if (!xmlHasProp(element, AsXml("test")))
        Report(kError, element, "%s without its attribute test", name);
    // When test is missing, CheckExpression finds no value and stays silent, so the element gets
    // one finding and not two.
    CheckExpression(element, "test");
}

void CPageChecker::CheckAttributes(xmlNodePtr element, const SPageElement& known)
{
    for (xmlAttrPtr attribute = element->properties; attribute != nullptr; attribute = attribute->next) {
        // Attributes in the page namespace were already reported by CheckElement, and those of
        // other namespaces are not the vocabulary's concern.
        if (attribute->ns != nullptr)
            continue;
        bool listed = false;
        for (const char* const* name = known.attributes; *name != nullptr && !listed; name++)
            listed = xmlStrEqual(attribute->name, AsXml(*name));
        if (listed)
            continue;
        char name[256];
        QualifiedName(name, sizeof name, element, element->ns);
        Report(kError, element, "unknown attribute %s of %s", AsText(attribute->name), name);
    }
}

void CPageChecker::CheckReference(xmlNodePtr element, const char* attribute)
{
    CXmlString href(xmlGetProp(element, AsXml(attribute)));
    // A missing reference is no finding here; where the attribute is required, the firstRequired
    // test in CheckElement reports it.
    if (href.IsNull())
        return;
    // Without a document root such an href names no file at all; the
    // checker cannot tell whether the server's root will hold it.
    CRequestContext* context = document_->GetContext();
    if (href.Get()[0] == '/' && (context == nullptr || context->GetDocumentRoot() == nullptr)) {
        // A warning and not an error, so it does not raise the count that CheckAll returns.
        Report(kWarning, element, "%s=\"%s\" is not checked: it needs DOCUMENT_ROOT", attribute, href.Text());
        return;
    }
    CXmlString path(document_->ResolveHref(href.Get()));
    if (!path.IsNull() && access(path.Text(), R_OK) != 0)
        Report(kError, element, "%s=\"%s\" names no readable file (%s)", attribute, href.Text(), path.Text());
}

// The task needs a source and a stylesheet among its children.
void CPageChecker::CheckTranslate(xmlNodePtr element)
{
    bool source = false;
    bool stylesheet = false;
    for (xmlNodePtr child = element->children; child != nullptr; child = child->next) {
        // Only direct children count; a source nested deeper in the element does not satisfy the
        // check.
        if (child->type != XML_ELEMENT_NODE || child->ns != pageNs_)
            continue;
        EPageElement kind = PageElementOf(child);
        source = source || kind == kPageSource;
        stylesheet = stylesheet || kind == kPageStylesheet || kind == kPageTransfer;
    }
    char name[256];
    QualifiedName(name, sizeof name, element, element->ns);
    if (!source)
        Report(kError, element, "%s without a source element", name);
    if (!stylesheet)
        Report(kError, element, "%s without a stylesheet element", name);
}

// The library's own words for an expression that does not compile.
static void KeepXPathMessage(void* kept, xmlErrorPtr error)
{
    char* text = static_cast<char*>(kept);
    // An empty buffer means that nothing is kept yet, so the first message with text wins and
    // later ones are dropped. The size 256 below must match the buffer in CheckExpression.
    if (text[0] != '\0' || error->message == nullptr)
        return;
    snprintf(text, 256, "%s", error->message);
    // Cut at the line break, because each finding has to stay on one line.
    text[strcspn(text, "\n")] = '\0';
}

void CPageChecker::CheckExpression(xmlNodePtr element, const char* attribute)
{
    CXmlString expression(xmlGetProp(element, AsXml(attribute)));
    if (expression.IsNull())
        return;
    char message[256] = "";
    xmlSetStructuredErrorFunc(message, KeepXPathMessage);
    CXPathExpression compiled(xmlXPathCompile(expression.Get()));
    // The handler must go before this method returns, since its context is the local buffer. This
    // restores the library's default handler, not one that was set before.
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    if (compiled.IsNull())
        Report(kError, element, "%s=\"%s\" does not compile: %s", attribute, expression.Text(),
               message[0] != '\0' ? message : "not an XPath expression");
}

// Mistakes of the page's layout that spoil every answer.
void CPageChecker::CheckRoot(xmlNodePtr root)
{
    for (xmlNsPtr ns = root->nsDef; ns != nullptr; ns = ns->next) {
        if (xmlStrEqual(ns->href, AsXml(XUPDATE_NAMESPACE_URI)))
            Report(kError, root,
                   "the XUpdate namespace is declared on the root element: every element of the page would be "
                   "read as an XUpdate command; declare it on xupdate:modifications");
    }
    if (pageNs_ == nullptr || root->ns != pageNs_ || PageElementOf(root) != kPageViewer)
        return;
    xmlNodePtr command = nullptr;
    for (xmlNodePtr child = root->children; child != nullptr; child = child->next) {
        if (command == nullptr && IsXUpdateElement(child) && HasName(child, "modifications"))
            command = child;
        bool output = child->type == XML_ELEMENT_NODE && child->ns == pageNs_ && PageElementOf(child) == kPageOutput;
        // command is set only once a modifications element has been passed, so outputs before it
        // raise nothing. The order output, modifications, output gives one warning, at the
        // modifications element, and the search ends there.
        if (command != nullptr && output) {
            Report(kWarning, command,
                   "xupdate:modifications before the outputs: no output is chosen after it and the answer is "
                   "an empty line; put it inside an output");
            return;
        }
    }
}

void CPageChecker::Report(ESeverity severity, xmlNodePtr node, const char* format, ...)
{
    char text[768];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    const xmlChar* file = node->doc->URL;
    const char* label = !everything_ ? "" : severity == kWarning ? "warning: " : "error: ";
    // The finished text goes in as an argument, so a percent sign from the page is not taken for a
    // conversion.
    RaiseWarning("%s:%ld: %s%s", file != nullptr ? AsText(file) : "", xmlGetLineNo(node), label, text);
    if (severity == kError)
        errors_++;
}
