#include "CInterXmlDB.h"

#include <libxml/globals.h>
#include <new>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "../CErrorReporter.h"
#include "../CXmlLibs.h"
#include "XmlChecks.h"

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

// The content's top node, or null after error 22.
static xmlNodePtr ContentTop(xmlDocPtr content)
{
    if (content == nullptr || content->children == nullptr) {
        RaiseError(22);
        return nullptr;
    }
    return content->children;
}

// The child after which Append puts its node: the walk of position steps
// from the first child, stopping at the last.
static xmlNodePtr AppendAnchor(xmlNodePtr target, const xmlChar* position)
{
    if (position == nullptr || xmlStrEqual(position, reinterpret_cast<const xmlChar*>("last()")))
        return target->last;
    long steps = strtol(reinterpret_cast<const char*>(position), nullptr, 10);
    xmlNodePtr child = target->children;
    for (; steps > 0 && child->next != nullptr; steps--)
        child = child->next;
    return child;
}

CInterXmlDB::CInterXmlDB()
    : href_(nullptr), document_(nullptr), query_(nullptr), stream_(nullptr), saved_(false)
{
}

CInterXmlDB::~CInterXmlDB()
{
    delete query_;
    xmlFreeDoc(document_);
    delete stream_;
    xmlFree(href_);
}

bool CInterXmlDB::Open(const xmlChar* href)
{
    href_ = xmlStrdup(href);
    stream_ = new (std::nothrow) CLockedFileStream(href);
    if (href_ == nullptr || stream_ == nullptr) {
        RAISE_OUT_OF_MEMORY();
        return false;
    }
    document_ = CXmlLibs::ParseStream(stream_, true);
    if (document_ == nullptr) {
        stream_->Discard();
        return false;
    }
    query_ = new (std::nothrow) CXPathQuery(document_);
    if (query_ == nullptr) {
        RAISE_OUT_OF_MEMORY();
        stream_->Discard();
        return false;
    }
    return true;
}

void CInterXmlDB::RegisterVariable(const xmlChar* name, const xmlChar* value)
{
    if (query_ != nullptr)
        query_->RegisterVariable(name, value);
}

bool CInterXmlDB::Save()
{
    FILE* file = stream_ != nullptr ? stream_->WriteHandle() : nullptr;
    errno = 0;
    if (file == nullptr || xmlDocFormatDump(file, document_, 1) < 0 || !stream_->Flush()) {
        RaiseErrorDetail(14, "%s: writing the new content failed: %s", href_,
                         errno != 0 ? strerror(errno) : "no file to write");
        return false;
    }
    saved_ = true;
    return true;
}

bool CInterXmlDB::Commit()
{
    if (!saved_ && !Save())
        return false;
    return stream_->Commit();
}

void CInterXmlDB::Rollback()
{
    if (stream_ != nullptr)
        stream_->Discard();
}

const char* CInterXmlDB::TargetPath() const
{
    return stream_ != nullptr ? stream_->TargetPath() : nullptr;
}

void CInterXmlDB::Replaced()
{
    if (stream_ != nullptr)
        stream_->Replaced();
}

bool CInterXmlDB::Matches(const xmlChar* href) const
{
    return xmlStrEqual(href_, href);
}

bool CInterXmlDB::SetNamespaces(const CList& namespaces)
{
    if (query_ != nullptr && !query_->SetNamespaces(namespaces)) {
        RAISE_OUT_OF_MEMORY();
        return false;
    }
    return true;
}

bool CInterXmlDB::Select(const xmlChar* expression)
{
    if (query_ == nullptr) {
        RAISE_OUT_OF_MEMORY();
        return false;
    }
    if (!query_->Evaluate(expression)) {
        RaiseError(15);
        return false;
    }
    return true;
}

// The first selected node, or null after error 23. No operation applies to
// the document node, nor to a namespace node, which is the selection's own
// copy. The selection is released once the target is known: a change may
// free nodes that it refers to, and releasing it later would read them.
xmlNodePtr CInterXmlDB::Target()
{
    xmlNodePtr target = query_ != nullptr ? query_->NodeAt(0) : nullptr;
    if (target == nullptr || target->type == XML_NAMESPACE_DECL || target->type == XML_DOCUMENT_NODE) {
        RaiseError(23);
        return nullptr;
    }
    query_->ReleaseResult();
    return target;
}

// A moved or copied element may use namespaces that only the page
// declared; the stored document gets declarations of its own for them.
bool CInterXmlDB::Adopt(xmlNodePtr node)
{
    if (node->type != XML_ELEMENT_NODE || xmlReconciliateNs(document_, node) >= 0)
        return true;
    RAISE_OUT_OF_MEMORY();
    return false;
}

bool CInterXmlDB::InsertBeside(xmlDocPtr content, bool after)
{
    xmlNodePtr node = ContentTop(content);
    if (node == nullptr)
        return false;
    xmlNodePtr target = Target();
    if (target == nullptr)
        return false;
    if (!MayStandBeside(target, node)) {
        RaiseError(23);
        return false;
    }
    xmlNodePtr linked = after ? xmlAddNextSibling(target, node) : xmlAddPrevSibling(target, node);
    return Adopt(linked);
}

bool CInterXmlDB::InsertAfter(xmlDocPtr content)
{
    return InsertBeside(content, true);
}

bool CInterXmlDB::InsertBefore(xmlDocPtr content)
{
    return InsertBeside(content, false);
}

// Attributes without namespace, as the content's instructions made them.
static bool SetAttributes(xmlNodePtr target, xmlNodePtr attributes)
{
    for (xmlAttrPtr attribute = attributes->properties; attribute != nullptr; attribute = attribute->next) {
        xmlChar* value = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(attribute));
        bool set = value != nullptr && xmlSetNsProp(target, nullptr, attribute->name, value) != nullptr;
        xmlFree(value);
        if (!set) {
            RAISE_OUT_OF_MEMORY();
            return false;
        }
    }
    return true;
}

bool CInterXmlDB::Append(xmlDocPtr content, const xmlChar* position, xmlNodePtr attributes)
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
        RaiseError(23);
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

bool CInterXmlDB::Rename(const xmlChar* name)
{
    xmlNodePtr target = Target();
    if (target == nullptr)
        return false;
    if (!CanRename(target, name)) {
        RaiseError(23);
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

bool CInterXmlDB::Update(xmlDocPtr content)
{
    xmlNodePtr node = ContentTop(content);
    if (node == nullptr)
        return false;
    xmlNodePtr target = Target();
    if (target == nullptr)
        return false;
    xmlChar* text = xmlNodeGetContent(node);
    const xmlChar* value = text != nullptr ? text : reinterpret_cast<const xmlChar*>("");
    if (!Fits(target, value)) {
        xmlFree(text);
        RaiseError(23);
        return false;
    }
    bool set = SetLiteralContent(target, value);
    xmlFree(text);
    if (!set)
        RAISE_OUT_OF_MEMORY();
    return set;
}

// The root element is the one node a document cannot lose.
static bool CanRemove(xmlNodePtr target)
{
    if (target->type == XML_ATTRIBUTE_NODE)
        return target->parent != nullptr;
    return IsChildNode(target) && !(target->type == XML_ELEMENT_NODE && IsTopLevel(target));
}

bool CInterXmlDB::Remove()
{
    xmlNodePtr target = Target();
    if (target == nullptr)
        return false;
    if (!CanRemove(target)) {
        RaiseError(23);
        return false;
    }
    xmlUnlinkNode(target);
    xmlFreeNode(target);
    return true;
}
