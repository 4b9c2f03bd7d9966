#include "CPelmLibs.h"

#include <libxml/globals.h>
#include <stdlib.h>
#include <time.h>

#include "CDocument.h"
#include "CErrorReporter.h"
#include "Namespaces.h"

static bool EvaluateParamOf(CDocument* document, xmlNodePtr element, xmlChar** out)
{
    xmlChar* name = xmlGetProp(element, reinterpret_cast<const xmlChar*>("name"));
    if (name == nullptr) {
        RaiseErrorDetail(8, "%s", "param-of::name");
        return false;
    }
    CRequest* request = document->GetRequest();
    if (request == nullptr) {
        xmlFree(name);
        RAISE_OUT_OF_MEMORY();
        return false;
    }
    const xmlChar* field = request->FindField(name);
    if (field == nullptr) {
        RaiseErrorDetail(30, "%s", reinterpret_cast<const char*>(name));
        xmlFree(name);
        return false;
    }
    xmlFree(name);
    *out = xmlStrdup(field);
    return true;
}

static void EvaluateSystem(xmlNodePtr element, xmlChar** out)
{
    xmlChar* variable = xmlGetProp(element, reinterpret_cast<const xmlChar*>("environment"));
    if (variable != nullptr) {
        const char* value = getenv(reinterpret_cast<const char*>(variable));
        if (value != nullptr)
            *out = xmlStrdup(reinterpret_cast<const xmlChar*>(value));
        xmlFree(variable);
        return;
    }
    xmlChar* format = xmlGetProp(element, reinterpret_cast<const xmlChar*>("now"));
    if (format == nullptr)
        return;
    *out = CPelmLibs::FormatNow(format);
    xmlFree(format);
}

bool CPelmLibs::EvaluateInline(CDocument* document, xmlNodePtr element, xmlChar** out)
{
    *out = nullptr;
    if (HasName(element, "param-of"))
        return EvaluateParamOf(document, element, out);
    if (HasName(element, "system"))
        EvaluateSystem(element, out);
    return true;
}

static void AppendText(xmlChar** text, const xmlChar* piece)
{
    *text = *text == nullptr ? xmlStrdup(piece) : xmlStrcat(*text, piece);
}

bool CPelmLibs::BuildContent(CDocument* document, xmlNodePtr first, xmlNsPtr pageNs, xmlChar** text)
{
    for (xmlNodePtr node = first; node != nullptr; node = node->next) {
        if (node->type == XML_ELEMENT_NODE && pageNs != nullptr && node->ns == pageNs) {
            xmlChar* value = nullptr;
            if (!EvaluateInline(document, node, &value))
                return false;
            if (value != nullptr)
                AppendText(text, value);
            xmlFree(value);
            continue;
        }
        if (node->type == XML_TEXT_NODE && node->content != nullptr)
            AppendText(text, node->content);
    }
    return true;
}

xmlChar* CPelmLibs::FormatNow(const xmlChar* format)
{
    time_t now = time(nullptr);
    struct tm local;
    char buffer[256];
    size_t length = 0;
    if (localtime_r(&now, &local) != nullptr)
        length = strftime(buffer, sizeof buffer, reinterpret_cast<const char*>(format), &local);
    // strftime gives 0 when the text does not fit; the buffer is then undefined.
    buffer[length] = '\0';
    return xmlStrdup(reinterpret_cast<const xmlChar*>(buffer));
}
