/*
 * Builds the new nodes of an update action from the children of its element, and selects the nodes
 * the action applies to. BuildNodes puts the shared state into a Build and starts BuildRun, which
 * walks siblings and hands each to BuildNode; that picks a builder by namespace, and builders of
 * nested content call BuildRun again. Each builder takes the head of the list made so far and
 * returns the head to go on with, while failures end up in one shared error flag. ReadScope has to
 * run before SelectTarget, which uses the namespaces it gathered.
 */
#include "xupdate/CXUActionBase.h"

#include <libxml/globals.h>
#include <stdio.h>

#include "page/CDocument.h"
#include "errors/CErrorReporter.h"
#include "page/CInlineValues.h"
#include "xml/Namespaces.h"
#include "page/PageVocabulary.h"
#include "errors/PageErrors.h"
#include "xupdate/CCommandConnections.h"
#include "xupdate/CXPathQuery.h"
#include "xupdate/ValueOf.h"
#include "store/XmlChecks.h"
#include "xml/XmlHolders.h"
#include "base/CXmlString.h"

namespace {

// What one content build shares, nested lists included.
struct Build {
    CDocument* document;
    xmlNsPtr pageNs;
    xmlNsPtr xupdateNs;
    CCommandConnections* connections;
    const CList* variables;
    // Points at the caller's string: a connect element in the content replaces it, and value-of
    // nodes after it read the new one.
    xmlChar** href;
    // The builders set this and never clear it, so one failure at any depth fails the whole build.
    bool* error;
    // The action element: blank text right below it is layout.
    xmlNodePtr top;
};

// Builds from one node of a run; sets *stop when the run ends there.
typedef xmlNodePtr (*NodeBuilder)(const Build& build, xmlNodePtr list, xmlNodePtr node, xmlNodePtr parent,
                                  bool* stop);

}  // namespace

static xmlChar* Attribute(xmlNodePtr node, const char* name)
{
    return xmlGetProp(node, AsXml(name));
}

// Hands the list back instead of freeing it: what was built so far stays with the caller, who
// frees it on error.
static xmlNodePtr Fail(const Build& build, xmlNodePtr list, bool* stop)
{
    *build.error = true;
    *stop = true;
    return list;
}

static xmlNodePtr FailDetail(const Build& build, xmlNodePtr list, bool* stop, EError code, xmlNodePtr node,
                             const char* detail)
{
    RaiseAtNode(code, node, detail);
    return Fail(build, list, stop);
}

static xmlNodePtr AppendNew(const Build& build, xmlNodePtr list, xmlNodePtr node)
{
    if (node != nullptr)
        return CXUActionBase::AppendSibling(list, node);
    RAISE_OUT_OF_MEMORY();
    *build.error = true;
    return list;
}

static void AddChildren(xmlNodePtr element, xmlNodePtr children)
{
    if (children != nullptr)
        xmlAddChildList(element, children);
}

static xmlNodePtr BuildRun(const Build& build, xmlNodePtr first, xmlNodePtr parent);

static xmlNodePtr BuildPageElement(const Build& build, xmlNodePtr list, xmlNodePtr node, xmlNodePtr, bool* stop)
{
    EPageElement kind = PageElementOf(node);
    if (kind == kPageConnect) {
        if (!CXUActionBase::ResolveConnect(build.document, node, build.href))
            return Fail(build, list, stop);
        return list;
    }
    if (kind == kPageInstanceData) {
        // The list is freed here, so null has to be returned for it; the old head would be freed a
        // second time by the caller's cleanup.
        xmlFreeNodeList(list);
        return FailDetail(build, nullptr, stop, kErrUnusableRoot, node, "pelm:instanceData");
    }
    CXmlString value;
    if (!CXUActionBase::EvaluateInlineText(build.document, node, value.Out()))
        return Fail(build, list, stop);
    // A missing value is no error; the element just leaves nothing in the list.
    if (value.IsNull())
        return list;
    return CXUActionBase::AppendText(list, value.Get(), build.error);
}

static xmlNodePtr BuildElement(const Build& build, xmlNodePtr list, xmlNodePtr node, xmlNodePtr, bool* stop)
{
    CXmlString name(Attribute(node, "name"));
    if (name.IsNull() || !IsQName(name.Get()))
        return FailDetail(build, list, stop, kErrBadAttribute, node, "name of xupdate:element");
    xmlNodePtr element = nullptr;
    // The element is made without a namespace, so a prefix in the name stays part of the name.
    list = CXUActionBase::NewElement(list, nullptr, name.Get(), &element, build.error);
    // The new element is the parent of its own run, so that an xupdate:attribute among the
    // children can set its attribute there before the children are attached.
    if (element != nullptr)
        AddChildren(element, BuildRun(build, node->children, element));
    return list;
}

static xmlNodePtr BuildAttribute(const Build& build, xmlNodePtr list, xmlNodePtr node, xmlNodePtr parent,
                                 bool* stop)
{
    // There is no parent inside the value of another attribute, nor at the top of the content when
    // the caller gave no element to collect attributes.
    if (parent == nullptr) {
        RaiseAtNode(kErrAttributeWithoutParent, node, "xupdate:attribute");
        return Fail(build, list, stop);
    }
    CXmlString name(Attribute(node, "name"));
    if (name.IsNull() || !IsQName(name.Get()) || IsNamespaceDeclarationName(name.Get()))
        return FailDetail(build, list, stop, kErrBadAttribute, node, "name of xupdate:attribute");
    // The value is built like other content, as a temporary list that is freed once its text is
    // read. Adjacent texts merge on the way: the text "a" followed by a value-of that yields "b"
    // gives the one node "ab".
    xmlNodePtr children = BuildRun(build, node->children, nullptr);
    CXmlString value(children != nullptr ? xmlNodeGetContent(children) : nullptr);
    xmlFreeNodeList(children);
    // An attribute of the same name that is already on the parent gets the new value; no second
    // one is added.
    if (xmlSetNsProp(parent, nullptr, name.Get(), value.Get()) == nullptr) {
        RAISE_OUT_OF_MEMORY();
        *build.error = true;
    }
    return list;
}

static xmlNodePtr BuildText(const Build& build, xmlNodePtr list, xmlNodePtr node, xmlNodePtr, bool* stop)
{
    // Reads the text children directly, not through BuildRun, so blank text is kept: an
    // xupdate:text holding one space yields that space. Child elements are passed over.
    for (xmlNodePtr child = node->children; child != nullptr; child = child->next) {
        if (child->type != XML_TEXT_NODE)
            continue;
        list = CXUActionBase::AppendText(list, child->content, build.error);
        if (*build.error) {
            *stop = true;
            return list;
        }
    }
    return list;
}

static xmlNodePtr BuildProcessingInstruction(const Build& build, xmlNodePtr list, xmlNodePtr node, xmlNodePtr,
                                             bool* stop)
{
    CXmlString name(Attribute(node, "name"));
    if (name.IsNull() || !IsPITarget(name.Get()))
        return FailDetail(build, list, stop, kErrBadAttribute, node, "name of xupdate:processing-instruction");
    CXmlString text(xmlNodeGetContent(node));
    // xmlNewPI takes the text unchecked, and a text containing the closing mark would end the
    // instruction early once the document is written.
    if (!IsPIText(text.Get()))
        return FailDetail(build, list, stop, kErrBadElement, node, "xupdate:processing-instruction");
    return AppendNew(build, list, xmlNewPI(name.Get(), text.Get()));
}

static xmlNodePtr BuildComment(const Build& build, xmlNodePtr list, xmlNodePtr node, xmlNodePtr, bool* stop)
{
    CXmlString text(xmlNodeGetContent(node));
    // xmlNewComment does not check either; two hyphens in a row would make the written document
    // ill-formed.
    if (!IsCommentText(text.Get()))
        return FailDetail(build, list, stop, kErrBadElement, node, "xupdate:comment");
    return AppendNew(build, list, xmlNewComment(text.Get()));
}

static xmlNodePtr BuildValueOf(const Build& build, xmlNodePtr list, xmlNodePtr node, xmlNodePtr, bool* stop)
{
    CXmlString select(Attribute(node, "select"));
    if (select.IsNull())
        return FailDetail(build, list, stop, kErrBadAttribute, node, "value-of::select");
    // Prefixes in the expression mean what they mean where the value-of stands, so its own scope
    // is collected, not that of the action element.
    CList namespaces;
    if (!CXPathQuery::CollectNamespaces(node, &namespaces)) {
        RAISE_OUT_OF_MEMORY();
        return Fail(build, list, stop);
    }
    // The href is read at this moment, so a connect element counts only for the value-of nodes
    // that come after it in the content.
    CXmlString value(ValueOf(build.connections, *build.href, *build.variables, namespaces, select.Get(), node));
    if (value.IsNull())
        return Fail(build, list, stop);
    return CXUActionBase::AppendText(list, value.Get(), build.error);
}

// BuildInstruction and IsContentInstruction both search this table, so a new row is built and
// recognised at once.
static const struct {
    const char* name;
    NodeBuilder builder;
} kInstructions[] = {
    {"element", BuildElement},
    {"attribute", BuildAttribute},
    {"text", BuildText},
    {"processing-instruction", BuildProcessingInstruction},
    {"comment", BuildComment},
    {"value-of", BuildValueOf},
};

static xmlNodePtr BuildInstruction(const Build& build, xmlNodePtr list, xmlNodePtr node, xmlNodePtr parent,
                                   bool* stop)
{
    for (const auto& instruction : kInstructions) {
        if (HasName(node, instruction.name))
            return instruction.builder(build, list, node, parent, stop);
    }
    // An instruction that is not in the table adds nothing and raises no error.
    return list;
}

bool CXUActionBase::IsContentInstruction(xmlNodePtr node)
{
    for (const auto& instruction : kInstructions) {
        if (HasName(node, instruction.name))
            return true;
    }
    return false;
}

static void CopyAttributes(const Build& build, xmlNodePtr node, xmlNodePtr copy)
{
    for (xmlAttrPtr attribute = node->properties; attribute != nullptr; attribute = attribute->next) {
        xmlNodePtr text = attribute->children;
        // An attribute with an empty value may have no text child; it is copied as an empty
        // string.
        const xmlChar* value = text != nullptr && text->content != nullptr ? text->content : AsXml("");
        if (xmlSetNsProp(copy, attribute->ns, attribute->name, value) != nullptr)
            continue;
        RAISE_OUT_OF_MEMORY();
        *build.error = true;
    }
}

static xmlNodePtr BuildCopy(const Build& build, xmlNodePtr list, xmlNodePtr node, xmlNodePtr, bool* stop)
{
    xmlNodePtr copy = nullptr;
    // The copy points to the namespace of the page's node, it does not get a declaration of its
    // own. The page's tree must therefore outlive the copy, or the copy must be given other
    // namespaces first.
    list = CXUActionBase::NewElement(list, node->ns, node->name, &copy, build.error);
    // Tested before the copy is used, because it is null when NewElement failed.
    if (*build.error) {
        *stop = true;
        return list;
    }
    CopyAttributes(build, node, copy);
    AddChildren(copy, BuildRun(build, node->children, copy));
    return list;
}

static xmlNodePtr BuildTextNode(const Build& build, xmlNodePtr list, xmlNodePtr node, xmlNodePtr, bool* stop)
{
    if (node->content == nullptr || node->content[0] == 0)
        return list;
    list = CXUActionBase::AppendText(list, node->content, build.error);
    if (*build.error)
        *stop = true;
    return list;
}

static xmlNodePtr BuildNode(const Build& build, xmlNodePtr list, xmlNodePtr node, xmlNodePtr parent, bool* stop)
{
    if (node->type == XML_TEXT_NODE)
        return BuildTextNode(build, list, node, parent, stop);
    // Comments and processing instructions written literally in the page are not copied; content
    // gets them only through the xupdate instructions.
    if (node->type != XML_ELEMENT_NODE)
        return list;
    // Namespaces are compared as pointers, so pageNs and xupdateNs have to be the declarations the
    // nodes themselves point to. The null test matters: an element in no namespace has a null ns
    // and would otherwise match a missing pageNs.
    if (build.pageNs != nullptr && node->ns == build.pageNs)
        return BuildPageElement(build, list, node, parent, stop);
    if (build.xupdateNs != nullptr && node->ns == build.xupdateNs)
        return BuildInstruction(build, list, node, parent, stop);
    return BuildCopy(build, list, node, parent, stop);
}

static bool IsInlineValue(const Build& build, xmlNodePtr node)
{
    if (build.pageNs != nullptr && node->ns == build.pageNs)
        return true;
    return build.xupdateNs != nullptr && node->ns == build.xupdateNs && HasName(node, "value-of");
}

// Blank text is content in a run of text and inline values, such as the
// space between two fields; at the top of the content and between elements
// that build structure it is the page's layout.
static bool BlanksAreLayout(const Build& build, xmlNodePtr first)
{
    if (first == nullptr || first->parent == build.top)
        return true;
    // One structural element decides for the whole run. In value-of, space, value-of the space is
    // kept; with an xupdate:text added beside them it is dropped as layout.
    for (xmlNodePtr node = first; node != nullptr; node = node->next) {
        if (node->type == XML_ELEMENT_NODE && !IsInlineValue(build, node))
            return true;
    }
    return false;
}

static xmlNodePtr BuildRun(const Build& build, xmlNodePtr first, xmlNodePtr parent)
{
    // Once something has failed, nested runs build nothing more.
    if (*build.error)
        return nullptr;
    bool layout = BlanksAreLayout(build, first);
    xmlNodePtr list = nullptr;
    bool stop = false;
    // The stop flag ends this run alone, while the error flag is seen by the runs around it. The
    // list built up to then is still returned, for the caller to free.
    for (xmlNodePtr node = first; node != nullptr && !stop; node = node->next) {
        if (layout && node->type == XML_TEXT_NODE && xmlIsBlankNode(node))
            continue;
        list = BuildNode(build, list, node, parent, &stop);
    }
    return list;
}

CXUActionBase::CXUActionBase() : connections_(nullptr), place_(nullptr) {}

CXUActionBase::~CXUActionBase()
{
    xmlFree(place_);
}

// Gives a text such as "xupdate:remove select=/a/b at page.xml:12" for error notes. The caller
// frees it; null means out of memory.
xmlChar* CXUActionBase::DescribePlace(xmlNodePtr element)
{
    CXmlString select(Attribute(element, "select"));
    const char* page = element->doc != nullptr && element->doc->URL != nullptr
                           ? AsText(element->doc->URL)
                           : "the page";
    char place[1024];
    // A long expression or URL is cut to fit the buffer, which snprintf always terminates.
    snprintf(place, sizeof place, "%s%s%s%s at %s:%ld", element->ns != nullptr ? "xupdate:" : "",
             AsText(element->name), !select.IsNull() ? " select=" : "",
             !select.IsNull() ? select.Text() : "", page, xmlGetLineNo(element));
    return xmlStrdup(AsXml(place));
}

// For an element whose action has no stored place; the text is made for this one note and freed
// again.
void CXUActionBase::RaisePlaceOf(xmlNodePtr element)
{
    CXmlString place(DescribePlace(element));
    if (!place.IsNull())
        RaiseErrorDetail(kNotePlace, "%s", place.Text());
}

void CXUActionBase::RaisePlace() const
{
    if (place_ != nullptr)
        RaiseErrorDetail(kNotePlace, "%s", AsText(place_));
}

xmlChar* CXUActionBase::SelectAttribute(xmlNodePtr element)
{
    xmlChar* select = Attribute(element, "select");
    if (select == nullptr)
        RaiseMissingAttribute(element, "select");
    return select;
}

// Returns a new document owned by the caller, or null both on failure and when the content yields
// no node; SetupContent tells the cases apart by the attributes. Where attributes is given,
// xupdate:attribute elements at the top of the content are set on it.
xmlDocPtr CXUActionBase::BuildContentDocument(CDocument* document, xmlNodePtr element, CCommandConnections* connections,
                                              const CList& variables, xmlChar** href, xmlNodePtr attributes)
{
    CXmlDoc content(xmlNewDoc(AsXml("1.0")));
    if (content.IsNull()) {
        RAISE_OUT_OF_MEMORY();
        return nullptr;
    }
    bool error = false;
    xmlNodePtr list = BuildNodes(document, element->children, FindPageNamespace(element),
                                 FindXUpdateNamespace(element), attributes, connections, variables, href, &error);
    // Attributes set before the failure are removed, as SetupContent would take any that are left
    // for a successful build.
    if (error && attributes != nullptr) {
        xmlFreePropList(attributes->properties);
        attributes->properties = nullptr;
    }
    if (error || list == nullptr) {
        xmlFreeNodeList(list);
        return nullptr;
    }
    // Only the first node is the content; the rest is dropped.
    xmlNodePtr rest = list->next;
    // The chain is cut so that freeing the rest spares the first node. Content that builds the
    // elements a and b gives a document holding a alone.
    list->next = nullptr;
    if (rest != nullptr)
        rest->prev = nullptr;
    xmlFreeNodeList(rest);
    xmlDocSetRootElement(content.Get(), list);
    return content.Take();
}

// The error flag must be false on entry, since BuildRun returns at once when it is set. The caller
// owns the returned list, also when the flag is set afterwards.
xmlNodePtr CXUActionBase::BuildNodes(CDocument* document, xmlNodePtr first, xmlNsPtr pageNs, xmlNsPtr xupdateNs,
                                     xmlNodePtr parent, CCommandConnections* connections, const CList& variables,
                                     xmlChar** href, bool* error)
{
    xmlNodePtr top = first != nullptr ? first->parent : nullptr;
    Build build = {document, pageNs, xupdateNs, connections, &variables, href, error, top};
    return BuildRun(build, first, parent);
}

xmlNodePtr CXUActionBase::AppendSibling(xmlNodePtr list, xmlNodePtr node)
{
    if (list == nullptr)
        return node;
    // When the list ends in a text node and the new node is text too, libxml2 appends the content
    // to the old node and frees the new one. The node must not be used after this call unless it
    // is known not to be text.
    xmlAddSibling(list, node);
    return list;
}

xmlNodePtr CXUActionBase::NewElement(xmlNodePtr list, xmlNsPtr ns, const xmlChar* name, xmlNodePtr* element,
                                     bool* error)
{
    *element = xmlNewNode(ns, name);
    // An element is never merged into a neighbour, so the pointer given out in element stays valid
    // after the append.
    if (*element != nullptr)
        return AppendSibling(list, *element);
    RAISE_OUT_OF_MEMORY();
    *error = true;
    return list;
}

xmlNodePtr CXUActionBase::AppendText(xmlNodePtr list, const xmlChar* text, bool* error)
{
    xmlNodePtr node = xmlNewText(text);
    if (node != nullptr)
        return AppendSibling(list, node);
    RAISE_OUT_OF_MEMORY();
    *error = true;
    return list;
}

bool CXUActionBase::ResolveConnect(CDocument* document, xmlNodePtr element, xmlChar** href)
{
    CXmlString value(Attribute(element, "href"));
    if (value.IsNull()) {
        RaiseMissingAttribute(element, "href");
        return false;
    }
    // Resolved before the old href is freed: if this fails, the caller keeps the address it had.
    // With several connect elements the last one counts.
    xmlChar* resolved = document->ResolveHref(value.Get());
    if (resolved == nullptr)
        return false;
    xmlFree(*href);
    *href = resolved;
    return true;
}

bool CXUActionBase::EvaluateInlineText(CDocument* document, xmlNodePtr element, xmlChar** value)
{
    if (!CInlineValues::EvaluateInline(document, element, value))
        return false;
    if (IsXmlText(*value))
        return true;
    CInlineValues::RaiseInvalidText(element);
    // Cleared after freeing, because the caller's holder would otherwise free the same string
    // again.
    xmlFree(*value);
    *value = nullptr;
    return false;
}

// On false, select and content may already be set, and they remain the caller's to free.
bool CXUActionBase::SetupContent(CDocument* document, xmlNodePtr element, xmlChar** select, xmlDocPtr* content,
                                 xmlChar** href, xmlNodePtr attributes)
{
    *select = SelectAttribute(element);
    if (*select == nullptr)
        return false;
    *content = BuildContentDocument(document, element, connections_, variables_, href, attributes);
    // Checked only after the build, because a connect element inside the content may be what
    // supplies the href.
    if (*href == nullptr) {
        RaiseAtNode(kErrNoConnect, element, AsText(element->name));
        return false;
    }
    // Content made up of attributes alone yields no document but is still valid, so either one is
    // enough.
    return *content != nullptr || (attributes != nullptr && attributes->properties != nullptr);
}

// Must run once per object: namespaces_ is appended to, so a second call would list the prefixes
// twice.
bool CXUActionBase::ReadScope(xmlNodePtr element)
{
    place_ = DescribePlace(element);
    if (place_ != nullptr && CXPathQuery::CollectNamespaces(element, &namespaces_))
        return true;
    RAISE_OUT_OF_MEMORY();
    return false;
}

CDocumentEditor* CXUActionBase::SelectTarget(CCommandConnections* connections, const xmlChar* href,
                                             const xmlChar* select)
{
    CDocumentEditor* editor = connections->EditorForChange(href);
    // The order counts: the expression can use the action's prefixes only once they are registered
    // with the editor. A failure at any step gives null.
    if (editor == nullptr || !editor->SetNamespaces(namespaces_) || !editor->Select(select))
        return nullptr;
    return editor;
}
