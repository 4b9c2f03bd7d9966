#include "ValueOf.h"

#include <libxml/tree.h>

#include "../CErrorReporter.h"
#include "../CFileInputStream.h"
#include "../CParameter.h"
#include "../CXmlLibs.h"
#include "../PageErrors.h"
#include "CXPathQuery.h"

static xmlChar* Evaluate(xmlDocPtr document, const CList& variables, const xmlChar* expression)
{
    CXPathQuery query(document);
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

xmlChar* ValueOf(const xmlChar* href, const CList& variables, const xmlChar* expression, xmlNodePtr element)
{
    if (href == nullptr) {
        RaiseAtNode(24, element, reinterpret_cast<const char*>(element->name));
        return nullptr;
    }
    CFileInputStream stream(href);
    xmlDocPtr document = CXmlLibs::ParseStream(&stream, true);
    if (document == nullptr)
        return nullptr;
    xmlChar* value = Evaluate(document, variables, expression);
    xmlFreeDoc(document);
    return value;
}
