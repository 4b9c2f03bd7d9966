// Holders of the XML library's documents and XPath objects, each released
// with the library's own function for it.
#ifndef PELM_XMLHOLDERS_H
#define PELM_XMLHOLDERS_H

#include <libxml/tree.h>
#include <libxml/xpath.h>

#include "base/CHolder.h"

using CXmlDoc = CHolder<xmlDoc, xmlFreeDoc>;
using CXPathContext = CHolder<xmlXPathContext, xmlXPathFreeContext>;
using CXPathObject = CHolder<xmlXPathObject, xmlXPathFreeObject>;
using CXPathExpression = CHolder<xmlXPathCompExpr, xmlXPathFreeCompExpr>;

#endif
