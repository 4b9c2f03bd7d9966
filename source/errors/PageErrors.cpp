/*
 * Builds the detail text of errors about a page node and passes it to RaiseErrorDetail.
 * RaiseMissingAttribute and RaiseMisplacedNode format a name into a local buffer, then RaiseAtNode
 * adds as much of the place as libxml2 knows.
 */
#include "errors/PageErrors.h"

#include <stdio.h>

#include "base/XmlText.h"
#include "errors/CErrorReporter.h"

void RaiseAtNode(EError code, xmlNodePtr node, const char* text)
{
    long line = xmlGetLineNo(node);
    const xmlChar* file = node->doc != nullptr ? node->doc->URL : nullptr;
    // Zero or less means that no line is known; the text then stands alone, even when the file is
    // known.
    if (line <= 0) {
        RaiseErrorDetail(code, "%s", text);
        return;
    }
    if (file == nullptr) {
        RaiseErrorDetail(code, "%s at line %ld", text, line);
        return;
    }
    RaiseErrorDetail(code, "%s at %s:%ld", text, AsText(file), line);
}

void RaiseMissingAttribute(xmlNodePtr element, const char* attribute)
{
    char text[512];
    // A name too long for the buffer is cut at 511 bytes, still terminated.
    snprintf(text, sizeof text, "%s::%s", AsText(element->name), attribute);
    RaiseAtNode(kErrBadAttribute, element, text);
}

// Elements by their name as written, other nodes by their kind.
void RaiseMisplacedNode(xmlNodePtr node)
{
    char text[512];
    const char* name = AsText(node->name);
    if (node->type == XML_ELEMENT_NODE && node->ns != nullptr && node->ns->prefix != nullptr)
        snprintf(text, sizeof text, "%s:%s", AsText(node->ns->prefix), name);
    else if (node->type == XML_ELEMENT_NODE)
        snprintf(text, sizeof text, "%s", name);
    else if (node->type == XML_PI_NODE)
        snprintf(text, sizeof text, "processing instruction %s", name);
    else
        snprintf(text, sizeof text, "%s", node->type == XML_COMMENT_NODE ? "comment" : "text");
    RaiseAtNode(kErrBadElement, node, text);
}
