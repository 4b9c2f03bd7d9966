// The header task: reads its name and builds its value while the view is
// built, and writes them as exactly one header line.
#include "CHeaderTask.h"

#include <libxml/globals.h>

#include "../CDocument.h"
#include "../CErrorReporter.h"
#include "../CPelmLibs.h"
#include "../Namespaces.h"

CHeaderTask::CHeaderTask() : name_(nullptr), value_(nullptr), complete_(true) {}

CHeaderTask::CHeaderTask(const xmlChar* name, const xmlChar* value)
    : name_(name != nullptr ? xmlStrdup(name) : nullptr),
      value_(value != nullptr ? xmlStrdup(value) : nullptr),
      complete_((name == nullptr || name_ != nullptr) && (value == nullptr || value_ != nullptr))
{
}

CHeaderTask::~CHeaderTask()
{
    xmlFree(name_);
    xmlFree(value_);
}

bool CHeaderTask::IsComplete() const
{
    return complete_;
}

bool CHeaderTask::Setup(CDocument* document, xmlNodePtr element)
{
    name_ = xmlGetProp(element, reinterpret_cast<const xmlChar*>("name"));
    if (name_ == nullptr) {
        RaiseErrorDetail(8, "%s::name", reinterpret_cast<const char*>(element->name));
        return false;
    }
    return CPelmLibs::BuildContent(document, element->children, FindPageNamespace(element), &value_);
}

bool CHeaderTask::Execute()
{
    return true;
}

// A line break inside a field would end the header line early and let page
// data forge further header lines; other control bytes (tab aside) have no
// place in a header either, and servers reject or mangle them.
static bool IsControl(xmlChar byte)
{
    return (byte < 0x20 && byte != '\t') || byte == 0x7f;
}

static void WriteWithoutControls(COutputStream* stream, const xmlChar* text)
{
    if (text == nullptr)
        return;
    const xmlChar* start = text;
    for (const xmlChar* p = text; *p != 0; p++) {
        if (!IsControl(*p))
            continue;
        stream->Write(start, p - start);
        start = p + 1;
    }
    stream->WriteText(start);
}

void CHeaderTask::Output(COutputStream* stream)
{
    WriteWithoutControls(stream, name_);
    stream->WriteString(": ");
    WriteWithoutControls(stream, value_);
    stream->WriteString("\n");
}
