// An XPath evaluation context over one parsed document together with the
// result of its last evaluation.
#ifndef PELM_CXPATHQUERY_H
#define PELM_CXPATHQUERY_H

#include <libxml/tree.h>
#include <libxml/xpath.h>

#include "base/CList.h"
#include "xml/XmlHolders.h"

class CXPathQuery {
public:
    // The document is borrowed and must outlive the query; null gives a
    // query without a context, whose evaluations all fail.
    explicit CXPathQuery(xmlDocPtr document);
    ~CXPathQuery();

    // Registers name as an XPath string variable; a second registration of
    // the same name replaces the first.
    void RegisterVariable(const xmlChar* name, const xmlChar* value);
    // Makes the prefixes of namespaces (a list of CParameter: prefix, URI)
    // the ones expressions may use, in place of those given before. False
    // when out of memory.
    bool SetNamespaces(const CList& namespaces);
    // False when there is no context or the expression cannot be evaluated.
    bool Evaluate(const xmlChar* expression);
    // The last result by the rules of string(); owned by the caller.
    xmlChar* CastToString() const;
    // The last result by the rules of boolean(); false when there is none.
    bool CastToBoolean() const;
    // A node of the last result when it is a node-set; borrowed.
    xmlNodePtr NodeAt(int index) const;
    void ReleaseResult();

    CXPathQuery(const CXPathQuery&) = delete;
    CXPathQuery& operator=(const CXPathQuery&) = delete;

    // Appends to namespaces the prefixed namespace declarations in scope at
    // element, as SetNamespaces takes them. False when out of memory.
    static bool CollectNamespaces(xmlNodePtr element, CList* namespaces);

private:
    CXPathContext context_;
    // Declared after the context, so released before it.
    CXPathObject result_;
};

#endif
