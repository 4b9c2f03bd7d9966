// The template view. Set-up walks the page content and hangs every task on
// its node (the node's _private field); output writes the content back as
// markup, letting each attached task write in place of its node.
#include "views/CTemplate.h"

#include <libxml/entities.h>
#include <libxml/globals.h>
#include <memory>
#include <new>

#include "base/CXmlString.h"
#include "page/CDocument.h"
#include "errors/CErrorReporter.h"
#include "xml/Namespaces.h"
#include "views/CHeaderLines.h"
#include "views/CHeaderTask.h"
#include "views/CNullTask.h"
#include "page/CTaskBase.h"
#include "views/CreateTask.h"

CTemplate::CTemplate() : root_(nullptr), content_(nullptr), direct_(false), answerContext_(nullptr) {}

CTemplate::~CTemplate()
{
    bodyTasks_.Clear();
    headerTasks_.Clear();
}

bool CTemplate::Setup(CDocument* document, xmlNodePtr root)
{
    root_ = root;
    NoteEtagChoice(document, root);
    content_ = root->children;
    direct_ = document->IsDirect();
    answerContext_ = direct_ ? document->GetContext() : nullptr;
    return Walk(document, content_, FindPageNamespace(root));
}

bool CTemplate::Walk(CDocument* document, xmlNodePtr first, xmlNsPtr pageNs)
{
    for (xmlNodePtr node = first; node != nullptr; node = node->next) {
        if (IsPageElement(node, pageNs)) {
            if (!AddTask(document, node))
                return false;
            continue;
        }
        if (!IsBlankText(node) && FindXUpdateNamespace(node) != nullptr) {
            CTaskBase* command = nullptr;
            if (!AddModifications(document, node, &bodyTasks_, &command))
                return false;
            node->_private = command;
            continue;
        }
        if (node->type == XML_ELEMENT_NODE && node->children != nullptr &&
            !Walk(document, node->children, pageNs))
            return false;
    }
    return true;
}

// A header task writes in the header block; its node gets a placeholder so
// that nothing is written where it stands.
bool CTemplate::AddTask(CDocument* document, xmlNodePtr node)
{
    bool isBody = true;
    CTaskBase* created;
    if (!CreateTask(node, &created, &isBody))
        return false;
    std::unique_ptr<CTaskBase> task(created);
    if (task == nullptr)
        return true;
    if (!task->Setup(document, node))
        return false;
    if (isBody) {
        node->_private = task.get();
        bodyTasks_.Append(task.release());
        return true;
    }
    headerTasks_.Append(task.release());
    CTaskBase* placeholder = new (std::nothrow) CNullTask();
    if (placeholder == nullptr) {
        RAISE_OUT_OF_MEMORY();
        return false;
    }
    bodyTasks_.Append(placeholder);
    node->_private = placeholder;
    return true;
}

bool CTemplate::Prepare()
{
    return ExecuteHeadersThenBody(headerTasks_, bodyTasks_);
}

static void WriteQuotedId(COutputStream* stream, const char* keyword, const xmlChar* id)
{
    stream->WriteString(keyword);
    stream->WriteQuotedValue(id);
}

// The page's document type declaration, unless it names the template root:
// then it only declares the page's own entities.
void CTemplate::OutputDoctype(COutputStream* stream) const
{
    xmlDtdPtr doctype = root_->doc->intSubset;
    if (doctype == nullptr || doctype->name == nullptr)
        return;
    xmlChar* rootName = xmlBuildQName(root_->name, root_->ns != nullptr ? root_->ns->prefix : nullptr, nullptr, 0);
    bool own = rootName != nullptr && xmlStrEqual(rootName, doctype->name);
    if (rootName != root_->name)
        xmlFree(rootName);
    if (own)
        return;
    stream->WriteString("<!DOCTYPE ");
    stream->WriteText(doctype->name);
    if (doctype->ExternalID != nullptr)
        WriteQuotedId(stream, " PUBLIC ", doctype->ExternalID);
    if (doctype->SystemID != nullptr)
        WriteQuotedId(stream, doctype->ExternalID != nullptr ? " " : " SYSTEM ", doctype->SystemID);
    stream->WriteString(">\n");
}

void CTemplate::Output(COutputStream* stream)
{
    // A CGI document response must name its type; an embedded page's lines
    // are part of the calling page's body and get none. A page that embeds
    // a viewer choosing by the user agent depends on it too.
    const xmlChar* html = AsXml("text/html");
    bool varies = answerContext_ != nullptr && answerContext_->ChoosesByUserAgent();
    CHeaderLines(direct_ ? html : nullptr, varies).Write(headerTasks_, stream);
    stream->WriteString("\n");
    OutputDoctype(stream);
    OutputNodes(stream, content_);
}

// Elements in no namespace or the XHTML namespace are read by browsers as
// HTML: only void elements may be written minimized, and the text of script
// and style is raw (references in it are not decoded).
static bool IsHtml(xmlNodePtr element)
{
    return element->ns == nullptr ||
           xmlStrEqual(element->ns->href, AsXml("http://www.w3.org/1999/xhtml"));
}

static bool IsOneOf(const xmlChar* name, const char* const* names)
{
    for (; *names != nullptr; names++) {
        if (xmlStrcasecmp(name, AsXml(*names)) == 0)
            return true;
    }
    return false;
}

static bool IsVoidElement(xmlNodePtr element)
{
    static const char* const kVoid[] = {"area",  "base", "br",    "col",   "embed", "hr",  "img", "input",
                                        "link",  "meta", "param", "source", "track", "wbr", nullptr};
    return IsHtml(element) && IsOneOf(element->name, kVoid);
}

static bool IsRawTextElement(xmlNodePtr node)
{
    static const char* const kRawText[] = {"script", "style", nullptr};
    return node != nullptr && node->type == XML_ELEMENT_NODE && IsHtml(node) && IsOneOf(node->name, kRawText);
}

static void WriteEncoded(COutputStream* stream, xmlNodePtr node)
{
    CXmlString text(xmlEncodeEntitiesReentrant(node->doc, node->content));
    stream->WriteText(text.Get());
}

static void WriteDelimited(COutputStream* stream, const char* open, const xmlChar* content, const char* close)
{
    stream->WriteString(open);
    stream->WriteText(content);
    stream->WriteString(close);
}

static void WriteProcessingInstruction(COutputStream* stream, xmlNodePtr node)
{
    stream->WriteString("<?");
    stream->WriteText(node->name);
    if (node->content != nullptr && node->content[0] != 0) {
        stream->WriteString(" ");
        stream->WriteText(node->content);
    }
    stream->WriteString("?>");
}

// Any node but an element; raw inside script and style.
static void OutputLeaf(COutputStream* stream, xmlNodePtr node, bool raw)
{
    if (node->type == XML_PI_NODE) {
        WriteProcessingInstruction(stream, node);
        return;
    }
    if (node->content == nullptr)
        return;
    if (node->type == XML_COMMENT_NODE) {
        WriteDelimited(stream, "<!--", node->content, "-->");
        return;
    }
    if (raw) {
        stream->WriteText(node->content);
        return;
    }
    if (node->type == XML_CDATA_SECTION_NODE) {
        WriteDelimited(stream, "<![CDATA[", node->content, "]]>");
        return;
    }
    WriteEncoded(stream, node);
}

void CTemplate::OutputNodes(COutputStream* stream, xmlNodePtr node)
{
    bool raw = node != nullptr && IsRawTextElement(node->parent);
    for (; node != nullptr; node = node->next) {
        if (node->_private != nullptr) {
            static_cast<CTaskBase*>(node->_private)->Output(stream);
            continue;
        }
        if (node->type == XML_ELEMENT_NODE) {
            OutputElement(stream, node);
            continue;
        }
        OutputLeaf(stream, node, raw);
    }
}

static void WritePrefix(COutputStream* stream, xmlNsPtr ns)
{
    if (ns == nullptr || ns->prefix == nullptr)
        return;
    stream->WriteText(ns->prefix);
    stream->WriteString(":");
}

static void WriteEndTag(COutputStream* stream, xmlNodePtr element)
{
    stream->WriteString("</");
    WritePrefix(stream, element->ns);
    stream->WriteText(element->name);
    stream->WriteString(">");
}

void CTemplate::OutputElement(COutputStream* stream, xmlNodePtr element)
{
    stream->WriteString("<");
    WritePrefix(stream, element->ns);
    stream->WriteText(element->name);
    if (element->nsDef != nullptr)
        OutputNamespaces(stream, element->nsDef);
    if (element->properties != nullptr)
        OutputAttributes(stream, element->properties);
    if (element->children == nullptr && (!IsHtml(element) || IsVoidElement(element))) {
        stream->WriteString(" />");
        return;
    }
    stream->WriteString(">");
    OutputNodes(stream, element->children);
    WriteEndTag(stream, element);
}

// A value as the page meant it, in quotation marks: markup characters (and,
// in a page without an encoding declaration, non-ASCII characters) as
// references, as in text, and quotation marks as "&quot;".
static void WriteValue(COutputStream* stream, xmlDocPtr document, const xmlChar* value)
{
    CXmlString encoded(xmlEncodeEntitiesReentrant(document, value));
    stream->WriteQuotedValue(!encoded.IsNull() ? encoded.Get() : AsXml(""));
}

void CTemplate::OutputNamespaces(COutputStream* stream, xmlNsPtr declaration)
{
    for (; declaration != nullptr; declaration = declaration->next) {
        if (declaration->type != XML_NAMESPACE_DECL || declaration->href == nullptr)
            continue;
        // The xml prefix is bound by definition and must never be declared.
        if (xmlStrEqual(declaration->prefix, AsXml("xml")))
            return;
        stream->WriteString(" xmlns");
        if (declaration->prefix != nullptr) {
            stream->WriteString(":");
            stream->WriteText(declaration->prefix);
        }
        stream->WriteString("=");
        // The parser keeps an ampersand of the URI as a character reference.
        stream->WriteQuotedValue(declaration->href);
    }
}

// The whole value, entity references expanded, however the parser split it.
void CTemplate::OutputAttributes(COutputStream* stream, xmlAttrPtr attribute)
{
    static const xmlChar kEmpty[] = "";
    for (; attribute != nullptr; attribute = attribute->next) {
        stream->WriteString(" ");
        WritePrefix(stream, attribute->ns);
        stream->WriteText(attribute->name);
        stream->WriteString("=");
        CXmlString value(xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(attribute)));
        WriteValue(stream, attribute->doc, !value.IsNull() ? value.Get() : kEmpty);
    }
}
