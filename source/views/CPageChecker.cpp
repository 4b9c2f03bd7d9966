// The page checker. The table of page elements is what the views, tasks and
// inline values read; a name or attribute outside it is ignored when the
// page is served, which is why a misspelling would otherwise go unseen.
#include "CPageChecker.h"

#include <libxml/globals.h>
#include <stdarg.h>
#include <stdio.h>
#include <unistd.h>

#include "../CDocument.h"
#include "../CErrorReporter.h"
#include "../Namespaces.h"

struct CPageChecker::Element {
    const char* name;
    // Null-terminated; the first one, when marked required, must be there.
    const char* attributes[4];
    bool firstRequired;
    // The attribute that names a file, or null.
    const char* reference;
};

static const CPageChecker::Element kElements[] = {
    {"viewer", {nullptr}, false, nullptr},
    {"template", {"enable-direct-call", "etag", nullptr}, false, nullptr},
    {"output", {"ua", "content-type", "etag", nullptr}, false, nullptr},
    {"header", {"name", nullptr}, true, nullptr},
    {"translate", {nullptr}, false, nullptr},
    {"source", {"uri", nullptr}, true, "uri"},
    {"stylesheet", {"uri", "environment", nullptr}, true, "uri"},
    {"transfer", {"uri", "environment", nullptr}, true, "uri"},
    {"with-param", {"name", "value", "fixed", nullptr}, true, nullptr},
    {"include", {"uri", nullptr}, true, "uri"},
    {"call-template", {"href", nullptr}, true, "href"},
    {"param-of", {"name", "default", "encode", nullptr}, true, nullptr},
    {"system", {"environment", "now", nullptr}, false, nullptr},
    {"connect", {"href", nullptr}, true, "href"},
    {"instanceData", {nullptr}, false, nullptr},
};

static const xmlChar* AsXml(const char* text)
{
    return reinterpret_cast<const xmlChar*>(text);
}

static const char* AsText(const xmlChar* text)
{
    return reinterpret_cast<const char*>(text);
}

// The name as the page writes it, for the messages.
static void QualifiedName(char* out, size_t size, xmlNodePtr node, xmlNsPtr ns)
{
    if (ns != nullptr && ns->prefix != nullptr)
        snprintf(out, size, "%s:%s", AsText(ns->prefix), AsText(node->name));
    else
        snprintf(out, size, "%s", AsText(node->name));
}

CPageChecker::CPageChecker(CDocument* document)
    : document_(document), pageNs_(FindPageNamespace(document->GetRoot())), findings_(0)
{
}

unsigned long CPageChecker::CheckNames()
{
    findings_ = 0;
    Walk(document_->GetRoot(), false);
    return findings_;
}

unsigned long CPageChecker::CheckAll()
{
    findings_ = 0;
    Walk(document_->GetRoot(), true);
    return findings_;
}

const CPageChecker::Element* CPageChecker::Find(xmlNodePtr element)
{
    for (const Element& known : kElements) {
        if (HasName(element, known.name))
            return &known;
    }
    return nullptr;
}

void CPageChecker::Walk(xmlNodePtr first, bool everything)
{
    for (xmlNodePtr node = first; node != nullptr; node = node->next) {
        if (node->type != XML_ELEMENT_NODE)
            continue;
        CheckElement(node, everything);
        Walk(node->children, everything);
    }
}

void CPageChecker::CheckElement(xmlNodePtr element, bool everything)
{
    char name[256];
    for (xmlAttrPtr attribute = element->properties; attribute != nullptr; attribute = attribute->next) {
        if (attribute->ns == nullptr || !xmlStrEqual(attribute->ns->href, AsXml(PELM_NAMESPACE_URI)))
            continue;
        QualifiedName(name, sizeof name, reinterpret_cast<xmlNodePtr>(attribute), attribute->ns);
        Report(element, "unknown page attribute %s", name);
    }
    if (pageNs_ == nullptr || element->ns != pageNs_)
        return;
    const Element* known = Find(element);
    if (known == nullptr) {
        QualifiedName(name, sizeof name, element, element->ns);
        Report(element, "unknown page element %s", name);
        return;
    }
    CheckAttributes(element, known);
    if (!everything)
        return;
    if (known->firstRequired && !xmlHasProp(element, AsXml(known->attributes[0]))) {
        QualifiedName(name, sizeof name, element, element->ns);
        Report(element, "%s without its attribute %s", name, known->attributes[0]);
    }
    if (known->reference != nullptr)
        CheckReference(element, known->reference);
    if (HasName(element, "translate"))
        CheckTranslate(element);
}

void CPageChecker::CheckAttributes(xmlNodePtr element, const Element* known)
{
    for (xmlAttrPtr attribute = element->properties; attribute != nullptr; attribute = attribute->next) {
        if (attribute->ns != nullptr)
            continue;
        bool listed = false;
        for (const char* const* name = known->attributes; *name != nullptr && !listed; name++)
            listed = xmlStrEqual(attribute->name, AsXml(*name));
        if (listed)
            continue;
        char name[256];
        QualifiedName(name, sizeof name, element, element->ns);
        Report(element, "unknown attribute %s of %s", AsText(attribute->name), name);
    }
}

void CPageChecker::CheckReference(xmlNodePtr element, const char* attribute)
{
    xmlChar* href = xmlGetProp(element, AsXml(attribute));
    if (href == nullptr)
        return;
    xmlChar* path = document_->ResolveHref(href);
    if (path != nullptr && access(AsText(path), R_OK) != 0)
        Report(element, "%s=\"%s\" names no readable file (%s)", attribute, AsText(href), AsText(path));
    xmlFree(path);
    xmlFree(href);
}

// The task needs a source and a stylesheet among its children.
void CPageChecker::CheckTranslate(xmlNodePtr element)
{
    bool source = false;
    bool stylesheet = false;
    for (xmlNodePtr child = element->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE || child->ns != pageNs_)
            continue;
        source = source || HasName(child, "source");
        stylesheet = stylesheet || HasName(child, "stylesheet") || HasName(child, "transfer");
    }
    char name[256];
    QualifiedName(name, sizeof name, element, element->ns);
    if (!source)
        Report(element, "%s without a source element", name);
    if (!stylesheet)
        Report(element, "%s without a stylesheet element", name);
}

void CPageChecker::Report(xmlNodePtr node, const char* format, ...)
{
    char text[768];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    const xmlChar* file = node->doc->URL;
    RaiseWarning("%s:%ld: %s", file != nullptr ? AsText(file) : "", xmlGetLineNo(node), text);
    findings_++;
}
