/*
 * Evaluates XPath expressions with libxml2 over one document and keeps the last result, to be read
 * as a string, a boolean or a node. Variables and namespaces must be in the context before the
 * expression that uses them is evaluated. Evaluate drops the previous result first, so after a
 * failed evaluation there is none to read. Without a document there is no context: the setters do
 * nothing and Evaluate fails.
 */
#include "xupdate/CXPathQuery.h"

#include <libxml/globals.h>
#include <libxml/xpathInternals.h>
#include <memory>
#include <new>

#include "base/CParameter.h"

CXPathQuery::CXPathQuery(xmlDocPtr document)
    : context_(document != nullptr ? xmlXPathNewContext(document) : nullptr)
{
}

CXPathQuery::~CXPathQuery() = default;

void CXPathQuery::RegisterVariable(const xmlChar* name, const xmlChar* value)
{
    if (context_.IsNull())
        return;
    // The context takes over the new string object and frees it itself.
    xmlXPathRegisterVariable(context_.Get(), name, xmlXPathNewString(value));
}

bool CXPathQuery::SetNamespaces(const CList& namespaces)
{
    if (context_.IsNull())
        return true;
    xmlXPathRegisteredNsCleanup(context_.Get());
    for (CListItem* item = namespaces.First(); item != nullptr; item = item->Next()) {
        CParameter* ns = static_cast<CParameter*>(item);
        if (xmlXPathRegisterNs(context_.Get(), ns->Name(), ns->Value()) != 0)
            return false;
    }
    return true;
}

bool CXPathQuery::CollectNamespaces(xmlNodePtr element, CList* namespaces)
{
    xmlNsPtr* list = xmlGetNsList(element->doc, element);
    bool collected = true;
    for (int i = 0; list != nullptr && list[i] != nullptr && collected; i++) {
        // A default namespace is of no use here: in XPath 1.0 a name without a prefix is in no
        // namespace.
        if (list[i]->prefix == nullptr)
            continue;
        std::unique_ptr<CParameter> ns(new (std::nothrow) CParameter(list[i]->prefix, list[i]->href, false));
        collected = ns != nullptr && ns->Name() != nullptr && ns->Value() != nullptr;
        if (collected)
            namespaces->Append(ns.release());
    }
    // Only the array is freed; the declarations in it belong to the tree.
    xmlFree(list);
    return collected;
}

bool CXPathQuery::Evaluate(const xmlChar* expression)
{
    if (context_.IsNull())
        return false;
    ReleaseResult();
    result_.Reset(xmlXPathEval(expression, context_.Get()));
    return !result_.IsNull();
}

xmlChar* CXPathQuery::CastToString() const
{
    if (result_.IsNull())
        return nullptr;
    return xmlXPathCastToString(result_.Get());
}

bool CXPathQuery::CastToBoolean() const
{
    return !result_.IsNull() && xmlXPathCastToBoolean(result_.Get()) != 0;
}

xmlNodePtr CXPathQuery::NodeAt(int index) const
{
    xmlXPathObjectPtr result = result_.Get();
    if (result == nullptr || result->type != XPATH_NODESET || result->nodesetval == nullptr)
        return nullptr;
    if (index < 0 || index >= result->nodesetval->nodeNr)
        return nullptr;
    return result->nodesetval->nodeTab[index];
}

void CXPathQuery::ReleaseResult()
{
    result_.Reset();
}
