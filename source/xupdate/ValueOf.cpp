/*
 * Evaluates one expression on the document that the command's connections hold. The query is built
 * anew for each call, so no variable or prefix carries over to the next.
 */
#include "xupdate/ValueOf.h"

#include <libxml/tree.h>

#include "base/XmlText.h"
#include "errors/CErrorReporter.h"
#include "base/CParameter.h"
#include "errors/PageErrors.h"
#include "xupdate/CXPathQuery.h"
#include "xupdate/CCommandConnections.h"

xmlChar* ValueOf(CCommandConnections* connections, const xmlChar* href, const CList& variables, const CList& namespaces,
                 const xmlChar* expression, xmlNodePtr element)
{
    // Tested first, so that the connections are never asked for a null href.
    if (href == nullptr) {
        RaiseAtNode(kErrNoConnect, element, AsText(element->name));
        return nullptr;
    }
    // The document stays with the connections; no path here frees it.
    xmlDocPtr document = connections->DocumentOf(href);
    if (document == nullptr)
        return nullptr;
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
        RaiseError(kErrXPath);
        return nullptr;
    }
    return query.CastToString();
}
