#include "CXPathQuery.h"

#include <libxml/xpathInternals.h>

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
