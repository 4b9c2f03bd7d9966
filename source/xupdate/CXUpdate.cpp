#include "CXUpdate.h"

#include <libxml/globals.h>
#include <new>

#include "../CDocument.h"
#include "../CErrorReporter.h"
#include "../CParameter.h"
#include "../CPelmLibs.h"
#include "../Namespaces.h"
#include "../PageErrors.h"
#include "CXUActionBase.h"
#include "CXUAppend.h"
#include "CXUContentAction.h"
#include "CXURemove.h"
#include "CXURename.h"
#include "CXmlDBManager.h"
#include "ValueOf.h"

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
    {"insert-before", NewContentAction<&CXmlDB::InsertBefore>},
    {"insert-after", NewContentAction<&CXmlDB::InsertAfter>},
    {"append", New<CXUAppend>},
    {"update", NewContentAction<&CXmlDB::Update>},
    {"remove", New<CXURemove>},
    {"rename", New<CXURename>},
};

static const xmlChar* AsXml(const char* text)
{
    return reinterpret_cast<const xmlChar*>(text);
}

static CXUActionBase* CreateAction(CXUActionBase* (*create)(xmlChar* href), const xmlChar* href)
{
    xmlChar* copy = nullptr;
    if (href != nullptr) {
        copy = xmlStrdup(href);
        if (copy == nullptr)
            return nullptr;
    }
    CXUActionBase* action = create(copy);
    if (action == nullptr)
        xmlFree(copy);
    return action;
}

CXUpdate::CXUpdate() : store_(nullptr) {}

CXUpdate::~CXUpdate()
{
    delete store_;
}

bool CXUpdate::Setup(CDocument* document, xmlNodePtr element)
{
    CRequestContext* context = document->GetContext();
    store_ = new (std::nothrow) CXmlDBManager(context != nullptr ? context->HeldFiles() : nullptr);
    if (store_ == nullptr) {
        RAISE_OUT_OF_MEMORY();
        return false;
    }
    xmlNsPtr xupdateNs = FindXUpdateNamespace(element);
    xmlNsPtr pageNs = FindPageNamespace(element);
    xmlChar* href = nullptr;
    bool set = true;
    for (xmlNodePtr child = element->children; set && child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        if (xupdateNs != nullptr && child->ns == xupdateNs) {
            if (HasName(child, "variable"))
                set = SetupVariable(document, child, pageNs, href);
            else
                set = SetupAction(document, child, href);
            continue;
        }
        if (pageNs != nullptr && HasName(child, "connect"))
            set = CXUActionBase::ResolveConnect(document, child, &href);
    }
    xmlFree(href);
    return set;
}

// Children of other names (if among them) are ignored with their content.
bool CXUpdate::SetupAction(CDocument* document, xmlNodePtr element, const xmlChar* href)
{
    for (const auto& kind : kActions) {
        if (!HasName(element, kind.name))
            continue;
        CXUActionBase* action = CreateAction(kind.create, href);
        if (action == nullptr) {
            RAISE_OUT_OF_MEMORY();
            return false;
        }
        action->BorrowVariables(variables_);
        action->BorrowStore(store_);
        if (!action->Setup(document, element)) {
            delete action;
            return false;
        }
        actions_.Append(action);
        return true;
    }
    return true;
}

bool CXUpdate::SetupVariable(CDocument* document, xmlNodePtr element, xmlNsPtr pageNs, const xmlChar* href)
{
    xmlChar* name = xmlGetProp(element, AsXml("name"));
    if (name == nullptr) {
        RaiseMissingAttribute(element, "name");
        return false;
    }
    xmlChar* value = nullptr;
    bool evaluated = EvaluateVariable(document, element, pageNs, href, &value);
    // Content that yields nothing declares nothing.
    bool declared = evaluated && (value == nullptr || AddVariable(name, value));
    xmlFree(value);
    xmlFree(name);
    return declared;
}

bool CXUpdate::EvaluateVariable(CDocument* document, xmlNodePtr element, xmlNsPtr pageNs, const xmlChar* href,
                                xmlChar** value)
{
    xmlChar* select = xmlGetProp(element, AsXml("select"));
    // Every inline value is checked: a variable can reach a stored file
    // through value-of.
    if (select == nullptr)
        return CPelmLibs::BuildContent(document, element->children, pageNs, value,
                                       CXUActionBase::EvaluateInlineText);
    *value = ValueOf(store_, href, variables_, select, element);
    xmlFree(select);
    return *value != nullptr;
}

bool CXUpdate::AddVariable(const xmlChar* name, const xmlChar* value)
{
    CParameter* variable = new (std::nothrow) CParameter(name, value, false);
    if (variable == nullptr || variable->Name() == nullptr || variable->Value() == nullptr) {
        delete variable;
        RAISE_OUT_OF_MEMORY();
        return false;
    }
    variables_.Append(variable);
    return true;
}

// Every file the command held is let go at the end, committed or not.
bool CXUpdate::Execute()
{
    CXmlDBManager* manager = store_;
    if (manager == nullptr)
        return false;
    manager->BorrowVariables(variables_);
    bool executed = true;
    for (CListItem* item = actions_.First(); executed && item != nullptr; item = item->Next())
        executed = static_cast<CXUActionBase*>(item)->Execute(manager);
    if (executed)
        executed = manager->CommitAll();
    else
        manager->RollbackAll();
    return executed;
}

void CXUpdate::Output(COutputStream*) {}

CTaskBase* CreateModifications(CDocument* document, xmlNodePtr node)
{
    if (!HasName(node, "modifications"))
        return nullptr;
    // The version is required, though every version is read alike.
    if (xmlHasProp(node, AsXml("version")) == nullptr) {
        RaiseMissingAttribute(node, "version");
        return nullptr;
    }
    CXUpdate* command = new (std::nothrow) CXUpdate();
    if (command == nullptr) {
        RAISE_OUT_OF_MEMORY();
        return nullptr;
    }
    if (command->Setup(document, node))
        return command;
    RaiseAtNode(2, node, "modifications");
    delete command;
    return nullptr;
}
