#include "xupdate/CXUpdate.h"

#include <libxml/globals.h>
#include <ctype.h>
#include <memory>
#include <new>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>

#include "server/CDeadline.h"
#include "page/CDocument.h"
#include "errors/CErrorReporter.h"
#include "io/CReadLog.h"
#include "base/CParameter.h"
#include "page/CInlineValues.h"
#include "request/CRequestOrigin.h"
#include "xml/Namespaces.h"
#include "page/PageVocabulary.h"
#include "errors/PageErrors.h"
#include "xupdate/CXUActionBase.h"
#include "xupdate/CXUAppend.h"
#include "xupdate/CXUContentAction.h"
#include "xupdate/CXUIf.h"
#include "xupdate/CXURemove.h"
#include "xupdate/CXURename.h"
#include "xupdate/CXPathQuery.h"
#include "store/CFileStore.h"
#include "xupdate/CCommandConnections.h"
#include "xupdate/ValueOf.h"
#include "base/CXmlString.h"

template <class Action>
static CXUActionBase* New(xmlChar* href)
{
    return new (std::nothrow) Action(href);
}

template <CXUContentAction::Operation operation>
static CXUActionBase* NewContentAction(xmlChar* href)
{
    return new (std::nothrow) CXUContentAction(href, operation);
}

static const struct {
    const char* name;
    CXUActionBase* (*create)(xmlChar* href);
} kActions[] = {
    {"insert-before", NewContentAction<&CDocumentEditor::InsertBefore>},
    {"insert-after", NewContentAction<&CDocumentEditor::InsertAfter>},
    {"append", New<CXUAppend>},
    {"update", NewContentAction<&CDocumentEditor::Update>},
    {"remove", New<CXURemove>},
    {"rename", New<CXURename>},
};

static CXUActionBase* CreateAction(CXUActionBase* (*create)(xmlChar* href), const xmlChar* href)
{
    CXmlString copy(href != nullptr ? xmlStrdup(href) : nullptr);
    if (href != nullptr && copy.IsNull())
        return nullptr;
    // The action owns the copy once it is made.
    CXUActionBase* action = create(copy.Get());
    if (action != nullptr)
        copy.Take();
    return action;
}

CXUpdate::CXUpdate() : store_(nullptr), connections_(nullptr), place_(nullptr) {}

CXUpdate::~CXUpdate()
{
    xmlFree(place_);
    delete connections_;
    delete store_;
}

bool CXUpdate::Setup(CDocument* document, xmlNodePtr element)
{
    CRequestContext* context = document->GetContext();
    store_ = new (std::nothrow) CFileStore(context != nullptr ? context->HeldFiles() : nullptr);
    connections_ = store_ != nullptr ? new (std::nothrow) CCommandConnections(store_) : nullptr;
    place_ = CXUActionBase::DescribePlace(element);
    if (connections_ == nullptr || place_ == nullptr) {
        RAISE_OUT_OF_MEMORY();
        return false;
    }
    xmlChar* href = nullptr;
    bool set = SetupChildren(document, element, FindXUpdateNamespace(element), FindPageNamespace(element), &href,
                             &actions_);
    xmlFree(href);
    return set;
}

// The actions of parent into actions; *href is the current stored file,
// replaced by every connect among the children.
bool CXUpdate::SetupChildren(CDocument* document, xmlNodePtr parent, xmlNsPtr xupdateNs, xmlNsPtr pageNs,
                             xmlChar** href, CList* actions)
{
    bool set = true;
    for (xmlNodePtr child = parent->children; set && child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        if (xupdateNs != nullptr && child->ns == xupdateNs) {
            if (HasName(child, "variable"))
                set = SetupVariable(document, child, pageNs, *href);
            else if (HasName(child, "if"))
                set = SetupIf(document, child, xupdateNs, pageNs, *href, actions);
            else
                set = SetupAction(document, child, *href, actions);
            continue;
        }
        if (pageNs != nullptr && PageElementOf(child) == kPageConnect)
            set = CXUActionBase::ResolveConnect(document, child, href);
        if (!set)
            CXUActionBase::RaisePlaceOf(child);
    }
    return set;
}

// Gives the action the command's variables and connections, and its scope.
bool CXUpdate::SetupWithScope(CXUActionBase* action, CDocument* document, xmlNodePtr element)
{
    action->BorrowVariables(variables_);
    action->BorrowConnections(connections_);
    return action->ReadScope(element) && action->Setup(document, element);
}

// Children of other names are ignored with their content.
bool CXUpdate::SetupAction(CDocument* document, xmlNodePtr element, const xmlChar* href, CList* actions)
{
    for (const auto& kind : kActions) {
        if (!HasName(element, kind.name))
            continue;
        std::unique_ptr<CXUActionBase> action(CreateAction(kind.create, href));
        if (action == nullptr) {
            RAISE_OUT_OF_MEMORY();
            return false;
        }
        if (!SetupWithScope(action.get(), document, element))
            return false;
        actions->Append(action.release());
        return true;
    }
    return true;
}

// The children of an if are set up now, whatever its test will give: their
// variables are declared and their mistakes reported. A connect inside the
// if holds for the rest of the if only.
bool CXUpdate::SetupIf(CDocument* document, xmlNodePtr element, xmlNsPtr xupdateNs, xmlNsPtr pageNs,
                       const xmlChar* href, CList* actions)
{
    std::unique_ptr<CXUIf> condition(static_cast<CXUIf*>(CreateAction(New<CXUIf>, href)));
    xmlChar* inner = href != nullptr ? xmlStrdup(href) : nullptr;
    if (condition == nullptr || (href != nullptr && inner == nullptr)) {
        xmlFree(inner);
        RAISE_OUT_OF_MEMORY();
        return false;
    }
    bool set = SetupWithScope(condition.get(), document, element) &&
               SetupChildren(document, element, xupdateNs, pageNs, &inner, condition->Body());
    xmlFree(inner);
    if (!set)
        return false;
    actions->Append(condition.release());
    return true;
}

bool CXUpdate::SetupVariable(CDocument* document, xmlNodePtr element, xmlNsPtr pageNs, const xmlChar* href)
{
    CXmlString name(xmlGetProp(element, AsXml("name")));
    if (name.IsNull()) {
        RaiseMissingAttribute(element, "name");
        return false;
    }
    CXmlString value;
    // Content that yields nothing declares nothing.
    return EvaluateVariable(document, element, pageNs, href, value.Out()) &&
           (value.IsNull() || AddVariable(name.Get(), value.Get()));
}

bool CXUpdate::EvaluateVariable(CDocument* document, xmlNodePtr element, xmlNsPtr pageNs, const xmlChar* href,
                                xmlChar** value)
{
    CXmlString select(xmlGetProp(element, AsXml("select")));
    // Every inline value is checked: a variable can reach a stored file
    // through value-of.
    if (select.IsNull())
        return CInlineValues::BuildContent(document, element->children, pageNs, value,
                                       CXUActionBase::EvaluateInlineText);
    CList namespaces;
    if (!CXPathQuery::CollectNamespaces(element, &namespaces)) {
        RAISE_OUT_OF_MEMORY();
        return false;
    }
    *value = ValueOf(connections_, href, variables_, namespaces, select.Get(), element);
    return *value != nullptr;
}

bool CXUpdate::AddVariable(const xmlChar* name, const xmlChar* value)
{
    std::unique_ptr<CParameter> variable(new (std::nothrow) CParameter(name, value, false));
    if (variable == nullptr || variable->Name() == nullptr || variable->Value() == nullptr) {
        RAISE_OUT_OF_MEMORY();
        return false;
    }
    variables_.Append(variable.release());
    return true;
}

// Every file the command held is let go at the end, committed or not.
bool CXUpdate::Execute()
{
    if (connections_ == nullptr)
        return false;
    connections_->BorrowVariables(variables_);
    for (CListItem* item = actions_.First(); item != nullptr; item = item->Next()) {
        CXUActionBase* action = static_cast<CXUActionBase*>(item);
        if (!action->Execute(connections_)) {
            action->RaisePlace();
            connections_->RollbackAll();
            return false;
        }
    }
    // Past the deadline nothing is changed; once begun, a commit is never
    // cut short.
    if (!CDeadline::Check()) {
        connections_->RollbackAll();
        return false;
    }
    CDeadline::CCommit commit;
    if (connections_->CommitAll())
        return true;
    // A commit stopped by a change to what the request read is made again
    // with the whole request: nothing failed here.
    if (CReadLog::Refused() == nullptr)
        RaiseErrorDetail(kNotePlace, "%s", AsText(place_));
    return false;
}

void CXUpdate::Output(COutputStream*) {}

// A method name as the Allow header lists it: letters and hyphens, upper-
// cased. Null when the name holds anything else.
static bool AppendMethod(const xmlChar* name, int length, char* list, size_t size)
{
    size_t used = strlen(list);
    if (length == 0 || used + static_cast<size_t>(length) + 3 > size)
        return false;
    if (used > 0) {
        memcpy(list + used, ", ", 2);
        used += 2;
    }
    for (int i = 0; i < length; i++) {
        if (!isalpha(name[i]) && name[i] != '-')
            return false;
        list[used++] = static_cast<char>(toupper(name[i]));
    }
    list[used] = '\0';
    return true;
}

// The request's REQUEST_METHOD; null outside a request or without one.
static const char* RequestMethod(CDocument* document)
{
    CRequestContext* context = document->GetContext();
    return context != nullptr ? context->Variables().Get("REQUEST_METHOD") : nullptr;
}

// The refusal names what the request used and what the page takes; the
// bare list goes to the Allow line.
static void RefuseMethod(const char* method, const char* allowed)
{
    char text[512];
    if (method != nullptr && method[0] != '\0')
        snprintf(text, sizeof text, "The request method %.200s is not allowed here; allowed: %s.", method, allowed);
    else
        snprintf(text, sizeof text, "The request method is not allowed here; allowed: %s.", allowed);
    RaiseErrorText(kErrMethodNotAllowed, text, allowed);
}

// Whether the request's method is among the methods a command accepts (a
// list of names separated by blanks or commas). Raises kErrBadAttribute for a list
// that is not one, and refuses any other method with status 405.
static bool AcceptsMethod(const xmlChar* methods, const char* method)
{
    char allowed[256] = "";
    bool accepted = false;
    for (const xmlChar* cursor = methods; *cursor != 0;) {
        int length = static_cast<int>(strcspn(AsText(cursor), " \t\r\n,"));
        if (length > 0) {
            if (!AppendMethod(cursor, length, allowed, sizeof allowed)) {
                RaiseErrorDetail(kErrBadAttribute, "%s", "modifications::methods");
                return false;
            }
            const char* added = strrchr(allowed, ' ');
            added = added != nullptr ? added + 1 : allowed;
            accepted = accepted || (method != nullptr && strcmp(method, added) == 0);
        }
        cursor += length + (cursor[length] != 0);
    }
    if (allowed[0] == '\0') {
        RaiseErrorDetail(kErrBadAttribute, "%s", "modifications::methods");
        return false;
    }
    if (!accepted)
        RefuseMethod(method, allowed);
    return accepted;
}

// Whether the command may run for this request: a request sent by another
// site's page is refused with status 403, unless the command says
// cross-site="allow" (an interface that other sites call on purpose).
// Raises kErrBadAttribute for another value of that attribute.
static bool AcceptsOrigin(CDocument* document, xmlNodePtr node)
{
    CXmlString crossSite(xmlGetProp(node, AsXml("cross-site")));
    bool allowed = xmlStrEqual(crossSite.Get(), AsXml("allow"));
    if (!crossSite.IsNull() && !allowed) {
        RaiseErrorDetail(kErrBadAttribute, "%s", "modifications::cross-site");
        return false;
    }
    CRequestContext* context = document->GetContext();
    char told[256];
    if (allowed || context == nullptr || !CRequestOrigin::IsCrossSite(context->Variables(), told, sizeof told))
        return true;
    RaiseErrorDetail(kErrCrossSite, "%s", told);
    return false;
}

bool IsXUpdateInstruction(xmlNodePtr element)
{
    if (HasName(element, "modifications") || HasName(element, "variable") || HasName(element, "if"))
        return true;
    for (const auto& kind : kActions) {
        if (HasName(element, kind.name))
            return true;
    }
    return CXUActionBase::IsContentInstruction(element);
}

bool CreateModifications(CDocument* document, xmlNodePtr node, CTaskBase** command)
{
    *command = nullptr;
    if (!HasName(node, "modifications"))
        return true;
    // Even one that this request's method does not run: such a page is not
    // one whose answer stays the same.
    CAnswerRecord::NoteModifications();
    // The version is required, though every version is read alike.
    if (xmlHasProp(node, AsXml("version")) == nullptr) {
        RaiseMissingAttribute(node, "version");
        return false;
    }
    // A request of another method changes nothing, not even a lock.
    CXmlString methods(xmlGetProp(node, AsXml("methods")));
    bool accepted = methods.IsNull() || AcceptsMethod(methods.Get(), RequestMethod(document));
    // Neither does a form of another site's page.
    if (!accepted || !AcceptsOrigin(document, node))
        return false;
    std::unique_ptr<CXUpdate> made(new (std::nothrow) CXUpdate());
    if (made == nullptr) {
        RAISE_OUT_OF_MEMORY();
        return false;
    }
    if (!made->Setup(document, node)) {
        RaiseAtNode(kErrParse, node, "modifications");
        return false;
    }
    *command = made.release();
    return true;
}
