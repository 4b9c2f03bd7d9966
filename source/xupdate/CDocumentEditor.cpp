#include "xupdate/CDocumentEditor.h"

#include <libxml/globals.h>
#include <stdlib.h>

#include "base/XmlText.h"
#include "errors/CErrorReporter.h"
#include "store/XmlChecks.h"
#include "base/CXmlString.h"

// A node that sits in a list of children and so can have siblings.
static bool IsChildNode(xmlNodePtr node)
{
    switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_ENTITY_REF_NODE:
    case XML_PI_NODE:
    case XML_COMMENT_NODE:
        return node->parent != nullptr;
    default:
        return false;
    }
}

static bool IsTopLevel(xmlNodePtr node)
{
    return node->parent != nullptr && node->parent->type == XML_DOCUMENT_NODE;
}

// Beside the root element only comments and processing instructions keep
// the document well-formed.
static bool MayStandBeside(xmlNodePtr target, xmlNodePtr node)
{
    if (!IsChildNode(target))
        return false;
    return !IsTopLevel(target) || node->type == XML_COMMENT_NODE || node->type == XML_PI_NODE;
}

// The content's top node, or null after kErrNoData.
static xmlNodePtr ContentTop(xmlDocPtr content)
{
    if (content == nullptr || content->children == nullptr) {
        RaiseError(kErrNoData);
        return nullptr;
    }
    return content->children;
}

// The child after which Append puts its node: the walk of position steps
// from the first child, stopping at the last.
static xmlNodePtr AppendAnchor(xmlNodePtr target, const xmlChar* position)
{
    if (position == nullptr || xmlStrEqual(position, AsXml("last()")))
        return target->last;
    long steps = strtol(AsText(position), nullptr, 10);
    xmlNodePtr child = target->children;
    for (; steps > 0 && child->next != nullptr; steps--)
        child = child->next;
    return child;
}

CDocumentEditor::CDocumentEditor(xmlDocPtr document) : query_(document), selection_(nullptr) {}

CDocumentEditor::~CDocumentEditor()
{
    xmlFree(selection_);
}

void CDocumentEditor::RegisterVariable(const xmlChar* name, const xmlChar* value)
{
    query_.RegisterVariable(name, value);
}

bool CDocumentEditor::SetNamespaces(const CList& namespaces)
{
    if (!query_.SetNamespaces(namespaces)) {
        RAISE_OUT_OF_MEMORY();
        return false;
    }
    return true;
}

// kErrNoTarget, naming the selection that found no node fit for the change.
void CDocumentEditor::RaiseNoTarget() const
{
    RaiseErrorDetail(kErrNoTarget, "%s", selection_ != nullptr ? AsText(selection_) : "");
}

bool CDocumentEditor::Select(const xmlChar* expression)
{
    xmlFree(selection_);
    selection_ = xmlStrdup(expression);
    if (!query_.Evaluate(expression)) {
        RaiseError(kErrXPath);
        return false;
    }
    return true;
}

bool CDocumentEditor::Test(const xmlChar* expression, bool* truth)
{
    if (!Select(expression))
        return false;
    *truth = query_.CastToBoolean();
    query_.ReleaseResult();
    return true;
}

// The first selected node, or null after kErrNoTarget. No operation applies to
// the document node, nor to a namespace node, which is the selection's own
// copy. The selection is released once the target is known: a change may
// free nodes that it refers to, and releasing it later would read them.
xmlNodePtr CDocumentEditor::Target()
{
    xmlNodePtr target = query_.NodeAt(0);
    if (target == nullptr || target->type == XML_NAMESPACE_DECL || target->type == XML_DOCUMENT_NODE) {
        RaiseNoTarget();
        return nullptr;
    }
    query_.ReleaseResult();
    return target;
}

// Whether element, which has no namespace, would take a default namespace
// when it is read back.
static bool UnderDefaultNamespace(xmlNodePtr element)
{
    xmlNsPtr inherited = xmlSearchNs(element->doc, element, nullptr);
    return inherited != nullptr && inherited->href != nullptr && inherited->href[0] != '\0';
}

// An element built without a namespace and placed under an element with a
// default namespace declares the empty one (xmlns=""), so that it reads back
// as it was built; the elements below it then find that declaration.
// Attributes without a prefix never take a default namespace.
static bool KeepNoNamespace(xmlNodePtr top)
{
    for (xmlNodePtr node = top; node != nullptr;) {
        if (node->type == XML_ELEMENT_NODE && node->ns == nullptr && UnderDefaultNamespace(node) &&
            xmlNewNs(node, AsXml(""), nullptr) == nullptr)
            return false;
        if (node->type == XML_ELEMENT_NODE && node->children != nullptr) {
            node = node->children;
            continue;
        }
        while (node != top && node->next == nullptr)
            node = node->parent;
        node = node != top ? node->next : nullptr;
    }
    return true;
}

// A moved or copied element may use namespaces that only the page
// declared; the stored document gets declarations of its own for them.
bool CDocumentEditor::Adopt(xmlNodePtr node)
{
    if (node->type != XML_ELEMENT_NODE)
        return true;
    // The empty declarations first: a namespace that they hide is then
    // declared again where it is used.
    if (KeepNoNamespace(node) && xmlReconciliateNs(node->doc, node) >= 0)
        return true;
    RAISE_OUT_OF_MEMORY();
    return false;
}

bool CDocumentEditor::ContentAndTarget(xmlDocPtr content, xmlNodePtr* node, xmlNodePtr* target)
{
    *node = ContentTop(content);
    if (*node == nullptr)
        return false;
    *target = Target();
    return *target != nullptr;
}

bool CDocumentEditor::InsertBeside(xmlDocPtr content, bool after)
{
    xmlNodePtr node;
    xmlNodePtr target;
    if (!ContentAndTarget(content, &node, &target))
        return false;
    if (!MayStandBeside(target, node)) {
        RaiseNoTarget();
        return false;
    }
    xmlNodePtr linked = after ? xmlAddNextSibling(target, node) : xmlAddPrevSibling(target, node);
    return Adopt(linked);
}

bool CDocumentEditor::InsertAfter(xmlDocPtr content)
{
    return InsertBeside(content, true);
}

bool CDocumentEditor::InsertBefore(xmlDocPtr content)
{
    return InsertBeside(content, false);
}

// Attributes without namespace, as the content's instructions made them.
static bool SetAttributes(xmlNodePtr target, xmlNodePtr attributes)
{
    for (xmlAttrPtr attribute = attributes->properties; attribute != nullptr; attribute = attribute->next) {
        CXmlString value(xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(attribute)));
        if (value.IsNull() || xmlSetNsProp(target, nullptr, attribute->name, value.Get()) == nullptr) {
            RAISE_OUT_OF_MEMORY();
            return false;
        }
    }
    return true;
}

bool CDocumentEditor::Append(xmlDocPtr content, const xmlChar* position, xmlNodePtr attributes)
{
    bool hasAttributes = attributes != nullptr && attributes->properties != nullptr;
    xmlNodePtr node = hasAttributes && (content == nullptr || content->children == nullptr) ? nullptr
                                                                                             : ContentTop(content);
    if (node == nullptr && !hasAttributes)
        return false;
    xmlNodePtr target = Target();
    if (target == nullptr)
        return false;
    if (target->type != XML_ELEMENT_NODE) {
        RaiseNoTarget();
        return false;
    }
    if (hasAttributes && !SetAttributes(target, attributes))
        return false;
    if (node == nullptr)
        return true;
    if (target->children != nullptr)
        return Adopt(xmlAddNextSibling(AppendAnchor(target, position), node));
    xmlNodePtr copy = xmlCopyNode(node, 1);
    if (copy == nullptr) {
        RAISE_OUT_OF_MEMORY();
        return false;
    }
    return Adopt(xmlAddChild(target, copy));
}

// An attribute may not take the name of another attribute of its element.
static bool CanRename(xmlNodePtr target, const xmlChar* name)
{
    if (target->type == XML_ELEMENT_NODE)
        return true;
    if (target->type == XML_PI_NODE)
        return IsPITarget(name);
    if (target->type != XML_ATTRIBUTE_NODE || target->parent == nullptr)
        return false;
    const xmlChar* uri = target->ns != nullptr ? target->ns->href : nullptr;
    xmlAttrPtr same = xmlHasNsProp(target->parent, name, uri);
    return same == nullptr || reinterpret_cast<xmlNodePtr>(same) == target;
}

bool CDocumentEditor::Rename(const xmlChar* name)
{
    xmlNodePtr target = Target();
    if (target == nullptr)
        return false;
    if (!CanRename(target, name)) {
        RaiseNoTarget();
        return false;
    }
    xmlNodeSetName(target, name);
    return true;
}

// Whether text can become the content of target and still read back.
static bool Fits(xmlNodePtr target, const xmlChar* text)
{
    switch (target->type) {
    case XML_ELEMENT_NODE:
    case XML_TEXT_NODE:
        return true;
    case XML_ATTRIBUTE_NODE:
        return target->parent != nullptr;
    case XML_CDATA_SECTION_NODE:
        return IsCDataText(text);
    case XML_COMMENT_NODE:
        return IsCommentText(text);
    case XML_PI_NODE:
        return IsPIText(text);
    default:
        return false;
    }
}

// Sets text as it is: nothing in it is read as markup or a reference.
static bool SetLiteralContent(xmlNodePtr target, const xmlChar* text)
{
    if (target->type == XML_ATTRIBUTE_NODE) {
        const xmlChar* name = target->name;
        return xmlSetNsProp(target->parent, target->ns, name, text) != nullptr;
    }
    if (target->type != XML_ELEMENT_NODE) {
        xmlNodeSetContent(target, text);
        return true;
    }
    xmlNodeSetContent(target, nullptr);
    if (text[0] == 0)
        return true;
    xmlNodePtr child = xmlNewDocText(target->doc, text);
    return child != nullptr && xmlAddChild(target, child) != nullptr;
}

bool CDocumentEditor::Update(xmlDocPtr content)
{
    xmlNodePtr node;
    xmlNodePtr target;
    if (!ContentAndTarget(content, &node, &target))
        return false;
    CXmlString text(xmlNodeGetContent(node));
    const xmlChar* value = !text.IsNull() ? text.Get() : AsXml("");
    if (!Fits(target, value)) {
        RaiseNoTarget();
        return false;
    }
    if (SetLiteralContent(target, value))
        return true;
    RAISE_OUT_OF_MEMORY();
    return false;
}

// The root element is the one node a document cannot lose.
static bool CanRemove(xmlNodePtr target)
{
    if (target->type == XML_ATTRIBUTE_NODE)
        return target->parent != nullptr;
    return IsChildNode(target) && !(target->type == XML_ELEMENT_NODE && IsTopLevel(target));
}

bool CDocumentEditor::Remove()
{
    xmlNodePtr target = Target();
    if (target == nullptr)
        return false;
    if (!CanRemove(target)) {
        RaiseNoTarget();
        return false;
    }
    xmlUnlinkNode(target);
    xmlFreeNode(target);
    return true;
}
