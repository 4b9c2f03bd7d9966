#include "CXUpdate.h"

#include <libxml/globals.h>
#include <new>

#include "../CErrorReporter.h"
#include "../CParameter.h"
#include "../Namespaces.h"
#include "../PageErrors.h"
#include "CXUActionBase.h"
#include "CXUAppend.h"
#include "CXUInsertAfter.h"
#include "CXUInsertBefore.h"
#include "CXURemove.h"
#include "CXURename.h"
#include "CXUUpdate.h"
#include "CXmlDBManager.h"
#include "ValueOf.h"

template <class Action>
static CXUActionBase* New(xmlChar* href)
{
    return new (std::nothrow) Action(href);
}

static const struct {
    const char* name;
    CXUActionBase* (*create)(xmlChar* href);
} kActions[] = {
    {"insert-before", New<CXUInsertBefore>},
    {"insert-after", New<CXUInsertAfter>},
    {"append", New<CXUAppend>},
    {"update", New<CXUUpdate>},
    {"remove", New<CXURemove>},
    {"rename", New<CXURename>},
};

static const xmlChar* AsXml(const char* text)
{
    return reinterpret_cast<const xmlChar*>(text);
}

static bool Join(xmlChar** value, const xmlChar* piece)
{
    xmlChar* joined = *value == nullptr ? xmlStrdup(piece) : xmlStrncatNew(*value, piece, -1);
    if (joined == nullptr) {
        RAISE_OUT_OF_MEMORY();
        return false;
    }
    xmlFree(*value);
    *value = joined;
    return true;
}

// The variable's children joined as BuildContent joins them, with every
// inline value checked: a variable can reach a stored file through value-of.
static bool BuildValue(CDocument* document, xmlNodePtr first, xmlNsPtr pageNs, xmlChar** value)
{
    for (xmlNodePtr node = first; node != nullptr; node = node->next) {
        if (node->type == XML_TEXT_NODE && node->content != nullptr && !Join(value, node->content))
            return false;
        if (node->type != XML_ELEMENT_NODE || pageNs == nullptr || node->ns != pageNs)
            continue;
        xmlChar* piece = nullptr;
        bool joined = CXUActionBase::EvaluateInlineText(document, node, &piece) &&
                      (piece == nullptr || Join(value, piece));
        xmlFree(piece);
        if (!joined)
            return false;
    }
    return true;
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

CXUpdate::CXUpdate(xmlChar* version) : version_(version), store_(nullptr) {}

CXUpdate::~CXUpdate()
{
    xmlFree(version_);
    delete store_;
}

bool CXUpdate::Setup(CDocument* document, xmlNodePtr element)
{
    store_ = new (std::nothrow) CXmlDBManager();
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
    if (select == nullptr)
        return BuildValue(document, element->children, pageNs, value);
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
    xmlChar* version = xmlGetProp(node, AsXml("version"));
    if (version == nullptr) {
        RaiseMissingAttribute(node, "version");
        return nullptr;
    }
    CXUpdate* command = new (std::nothrow) CXUpdate(version);
    if (command == nullptr) {
        xmlFree(version);
        RAISE_OUT_OF_MEMORY();
        return nullptr;
    }
    if (command->Setup(document, node))
        return command;
    RaiseAtNode(2, node, "modifications");
    delete command;
    return nullptr;
}
