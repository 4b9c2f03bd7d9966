#include "xupdate/CXPathQuery.h"

#include <libxml/globals.h>
#include <libxml/xpathInternals.h>
#include <new>

#include "base/CParameter.h"

CXPathQuery::CXPathQuery(xmlDocPtr document)
    : context_(document != nullptr ? xmlXPathNewContext(document) : nullptr), result_(nullptr)
{
}

CXPathQuery::~CXPathQuery()
{
    ReleaseResult();
    if (context_ != nullptr)
        xmlXPathFreeContext(context_);
}

void CXPathQuery::RegisterVariable(const xmlChar* name, const xmlChar* value)
{
    if (context_ == nullptr)
        return;
    xmlXPathRegisterVariable(context_, name, xmlXPathNewString(value));
}

bool CXPathQuery::SetNamespaces(const CList& namespaces)
{
    if (context_ == nullptr)
        return true;
    xmlXPathRegisteredNsCleanup(context_);
    for (CListItem* item = namespaces.First(); item != nullptr; item = item->Next()) {
        CParameter* ns = static_cast<CParameter*>(item);
        if (xmlXPathRegisterNs(context_, ns->Name(), ns->Value()) != 0)
            return false;
    }
    return true;
}

bool CXPathQuery::CollectNamespaces(xmlNodePtr element, CList* namespaces)
{
    xmlNsPtr* list = xmlGetNsList(element->doc, element);
    bool collected = true;
    for (int i = 0; list != nullptr && list[i] != nullptr && collected; i++) {
        if (list[i]->prefix == nullptr)
            continue;
        CParameter* ns = new (std::nothrow) CParameter(list[i]->prefix, list[i]->href, false);
        collected = ns != nullptr && ns->Name() != nullptr && ns->Value() != nullptr;
        if (collected)
            namespaces->Append(ns);
        else
            delete ns;
    }
    xmlFree(list);
    return collected;
}

bool CXPathQuery::Evaluate(const xmlChar* expression)
{
    if (context_ == nullptr)
        return false;
    ReleaseResult();
    result_ = xmlXPathEval(expression, context_);
    return result_ != nullptr;
}

xmlChar* CXPathQuery::CastToString() const
{
    if (result_ == nullptr)
        return nullptr;
    return xmlXPathCastToString(result_);
}

bool CXPathQuery::CastToBoolean() const
{
    return result_ != nullptr && xmlXPathCastToBoolean(result_) != 0;
}

xmlNodePtr CXPathQuery::NodeAt(int index) const
{
    if (result_ == nullptr || result_->type != XPATH_NODESET || result_->nodesetval == nullptr)
        return nullptr;
    if (index < 0 || index >= result_->nodesetval->nodeNr)
        return nullptr;
    return result_->nodesetval->nodeTab[index];
}

void CXPathQuery::ReleaseResult()
{
    if (result_ == nullptr)
        return;
    xmlXPathFreeObject(result_);
    result_ = nullptr;
}
