#include "ValueOf.h"

#include <libxml/tree.h>

#include "../CErrorReporter.h"
#include "../CFileInputStream.h"
#include "../CParameter.h"
#include "../CXmlLibs.h"
#include "CXPathQuery.h"

static xmlChar* Evaluate(xmlDocPtr document, const CList& variables, const CList& namespaces,
                         const xmlChar* expression)
{
    CXPathQuery query(document);
    if (!query.SetNamespaces(namespaces)) {
        RAISE_OUT_OF_MEMORY();
        return nullptr;
    }
    for (CListItem* item = variables.First(); item != nullptr; item = item->Next()) {
        CParameter* variable = static_cast<CParameter*>(item);
        query.RegisterVariable(variable->Name(), variable->Value());
    }
    if (!query.Evaluate(expression)) {
        RaiseError(15);
        return nullptr;
    }
    return query.CastToString();
}

xmlChar* ValueOf(const xmlChar* href, const CList& variables, const CList& namespaces, const xmlChar* expression)
{
    if (href == nullptr) {
        RaiseError(24);
        return nullptr;
    }
    CFileInputStream stream(href);
    xmlDocPtr document = CXmlLibs::ParseStream(&stream, true);
    if (document == nullptr)
        return nullptr;
    xmlChar* value = Evaluate(document, variables, namespaces, expression);
    xmlFreeDoc(document);
    return value;
}
