// The header task: reads its name and builds its value while the view is
// built, and writes them as exactly one header line.
#include "views/CHeaderTask.h"

#include <libxml/globals.h>

#include "answer/StatusValue.h"
#include "page/CDocument.h"
#include "errors/CErrorReporter.h"
#include "page/CInlineValues.h"
#include "xml/Namespaces.h"
#include "errors/PageErrors.h"
#include "views/CHeaderPart.h"

CHeaderTask::CHeaderTask() : complete_(true), computed_(false), suppressed_(false)
{
}

CHeaderTask::CHeaderTask(const xmlChar* name, const xmlChar* value)
    : name_(name != nullptr ? xmlStrdup(name) : nullptr),
      value_(value != nullptr ? xmlStrdup(value) : nullptr),
      complete_((name == nullptr || !name_.IsNull()) && (value == nullptr || !value_.IsNull())),
      computed_(false),
      suppressed_(false)
{
}

CHeaderTask::~CHeaderTask() = default;

bool CHeaderTask::IsComplete() const
{
    return complete_;
}

bool CHeaderTask::IsContentType() const
{
    return !name_.IsNull() && xmlStrcasecmp(name_.Get(), AsXml("Content-type")) == 0;
}

bool CHeaderTask::IsVary() const
{
    return !name_.IsNull() && xmlStrcasecmp(name_.Get(), AsXml("Vary")) == 0;
}

bool CHeaderTask::IsStatus() const
{
    return !name_.IsNull() && xmlStrcasecmp(name_.Get(), AsXml("Status")) == 0;
}

bool CHeaderTask::WritesLine() const
{
    return !computed_ || !value_.IsNull();
}

bool CHeaderTask::Setup(CDocument* document, xmlNodePtr element)
{
    name_.Reset(xmlGetProp(element, AsXml("name")));
    if (name_.IsNull()) {
        RaiseMissingAttribute(element, "name");
        return false;
    }
    xmlNsPtr pageNs = FindPageNamespace(element);
    computed_ = CHeaderPart::HoldsTransform(element, pageNs);
    if (computed_)
        return CHeaderPart::Build(document, element, pageNs, &parts_);
    return CInlineValues::BuildContent(document, element->children, pageNs, value_.Out());
}

// A computed value is known only now, after the stored files were read as
// the request found them.
bool CHeaderTask::Execute()
{
    if (!computed_)
        return true;
    return CHeaderPart::Join(parts_, value_.Out()) && CheckComputed();
}

// The server reads the Status line to answer: a value it cannot read as a
// status must not reach it.
bool CHeaderTask::CheckComputed() const
{
    if (!IsStatus() || value_.IsNull() || IsStatusValue(value_.Get()))
        return true;
    RaiseErrorDetail(kErrBadComputedHeader, "%s: %s", name_.Text(), value_.Text());
    return false;
}

static bool IsBlank(xmlChar c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A line break inside a field would end the header line early and let page
// data forge further header lines; other control bytes (tab aside) have no
// place in a header either, and servers reject or mangle them. A field
// carries no blanks at its ends; in a value they are only the page's layout
// around the content.
static bool IsControl(xmlChar byte)
{
    return (byte < 0x20 && byte != '\t') || byte == 0x7f;
}

void CHeaderTask::WriteField(COutputStream* stream, const char* field, size_t length)
{
    const xmlChar* text = AsXml(field);
    const xmlChar* end = text + length;
    while (text < end && IsBlank(*text))
        text++;
    while (end > text && IsBlank(end[-1]))
        end--;
    const xmlChar* start = text;
    for (const xmlChar* p = text; p < end; p++) {
        if (!IsControl(*p))
            continue;
        stream->Write(start, static_cast<size_t>(p - start));
        start = p + 1;
    }
    stream->Write(start, static_cast<size_t>(end - start));
}

static void WriteWithoutControls(COutputStream* stream, const xmlChar* text)
{
    if (text != nullptr)
        CHeaderTask::WriteField(stream, AsText(text), static_cast<size_t>(xmlStrlen(text)));
}

void CHeaderTask::Output(COutputStream* stream)
{
    if (suppressed_ || !WritesLine())
        return;
    WriteWithoutControls(stream, name_.Get());
    stream->WriteString(": ");
    WriteWithoutControls(stream, value_.Get());
    stream->WriteString("\n");
}
