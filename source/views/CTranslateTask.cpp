// The translate task. Set-up reads the page only (which files, which
// parameters); both files are parsed when the task executes, so that
// modifications made earlier in the same request are seen.
//
// Every parameter value is UTF-8: request text that is not (a field, a
// cookie) is refused with kErrBadRequestData, and the environment's values have their
// ill-formed bytes replaced. A result is serialized when the task executes,
// so that one its output encoding cannot take fails the request before any
// of the answer leaves.
#include "views/CTranslateTask.h"

#include <libxml/globals.h>
#include <libxml/xmlIO.h>
#include <libxslt/imports.h>
#include <libxslt/transform.h>
#include <libxslt/variables.h>
#include <libxslt/xsltutils.h>
#include <memory>
#include <new>

#include "base/CXmlString.h"
#include "xml/CAccessPolicy.h"
#include "page/CConfig.h"
#include "server/CDeadline.h"
#include "page/CDocument.h"
#include "errors/CErrorReporter.h"
#include "base/CParameter.h"
#include "page/CInlineValues.h"
#include "xml/Namespaces.h"
#include "page/PageVocabulary.h"
#include "errors/PageErrors.h"
#include "base/Utf8.h"
#include "views/CDocumentCache.h"
#include "views/CXmlSource.h"
#include "views/CXsltSource.h"

static const char* const kEnvironmentParameters[] = {
    "HTTP_ACCEPT_LANGUAGE", "HTTP_REFERER", "HTTP_USER_AGENT", "REMOTE_ADDR", "REMOTE_HOST", "REMOTE_USER",
};

using CTransformContext = CHolder<xsltTransformContext, xsltFreeTransformContext>;

CTranslateTask::CTranslateTask() : serialized_(nullptr), documents_(nullptr) {}

CTranslateTask::~CTranslateTask()
{
    if (serialized_ != nullptr)
        xmlOutputBufferClose(serialized_);
}

static xmlChar* GetAttribute(xmlNodePtr element, const char* name)
{
    return xmlGetProp(element, AsXml(name));
}

static bool GetFlag(xmlNodePtr element, const char* name)
{
    CXmlString value(GetAttribute(element, name));
    return ParseFlag(value.Get(), false);
}

// The unopened file stream for the element's uri; null without a uri (the
// caller reports the missing holder), after kErrNoDocumentRoot for an href that needs
// the document root the request lacks, or when out of memory.
static CInputStream* OpenUri(CDocument* document, xmlNodePtr element)
{
    CXmlString uri(GetAttribute(element, "uri"));
    if (uri.IsNull())
        return nullptr;
    CXmlString path(document->ResolveHref(uri.Get()));
    if (path.IsNull())
        return nullptr;
    std::unique_ptr<CInputStream> stream(document->CreateFileStream(path.Get()));
    if (stream == nullptr || stream->GetPath() == nullptr) {
        RAISE_OUT_OF_MEMORY();
        return nullptr;
    }
    return stream.release();
}

// A new reader (an XML source, a stylesheet) of the element's file, with the
// process's cache of its kind (borrowed; null for none); null after an
// error. The reader owns the stream once it is made.
template <typename TReader, typename TCache>
static TReader* MakeReader(CDocument* document, xmlNodePtr element, TCache* cache)
{
    std::unique_ptr<CInputStream> stream(OpenUri(document, element));
    if (stream == nullptr)
        return nullptr;
    TReader* reader = new (std::nothrow) TReader(stream.get(), cache);
    if (reader == nullptr) {
        RAISE_OUT_OF_MEMORY();
        return nullptr;
    }
    stream.release();
    return reader;
}

bool CTranslateTask::Setup(CDocument* document, xmlNodePtr element)
{
    CRequestContext* context = document->GetContext();
    if (context != nullptr)
        documents_ = context->Documents();
    CStylesheetCache* stylesheets = context != nullptr ? context->Stylesheets() : nullptr;
    xmlNsPtr pageNs = FindPageNamespace(element);
    for (xmlNodePtr child = element->children; child != nullptr; child = child->next) {
        if (pageNs == nullptr || child->type != XML_ELEMENT_NODE || child->ns != pageNs)
            continue;
        EPageElement kind = PageElementOf(child);
        if (kind == kPageSource) {
            source_.reset(MakeReader<CXmlSource>(document, child, documents_));
        } else if (kind == kPageStylesheet || kind == kPageTransfer) {
            stylesheet_.reset(MakeReader<CXsltSource>(document, child, stylesheets));
            if (stylesheet_ != nullptr && !ReadParameters(document, child, pageNs))
                stylesheet_.reset();
        }
    }
    if (source_ != nullptr && stylesheet_ != nullptr)
        return true;
    RaiseAtNode(kErrTranslateIncomplete, element, "translate");
    return false;
}

// A new parameter in the list; false when out of memory.
static bool AppendParameter(CList* list, const xmlChar* name, const xmlChar* value, bool fixed)
{
    std::unique_ptr<CParameter> parameter(new (std::nothrow) CParameter(name, value, fixed));
    if (parameter == nullptr || parameter->Name() == nullptr || (value != nullptr && parameter->Value() == nullptr)) {
        RAISE_OUT_OF_MEMORY();
        return false;
    }
    list->Append(parameter.release());
    return true;
}

// The value of a with-param: its value attribute, else what its content
// builds (null when it builds nothing).
static bool ReadParameterValue(CDocument* document, xmlNodePtr element, xmlNsPtr pageNs, xmlChar** value)
{
    *value = GetAttribute(element, "value");
    if (*value != nullptr)
        return true;
    return CInlineValues::BuildContent(document, element->children, pageNs, value, CInlineValues::EvaluateInlineUtf8);
}

bool CTranslateTask::ReadParameters(CDocument* document, xmlNodePtr element, xmlNsPtr pageNs)
{
    for (xmlNodePtr child = element->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE || child->ns != pageNs || PageElementOf(child) != kPageWithParam)
            continue;
        CXmlString name(GetAttribute(child, "name"));
        if (name.IsNull()) {
            RaiseMissingAttribute(child, "name");
            return false;
        }
        CXmlString value;
        if (!ReadParameterValue(document, child, pageNs, value.Out()) ||
            !AppendParameter(&parameters_, name.Get(), value.Get(), GetFlag(child, "fixed")))
            return false;
    }
    if (!OverrideByRequest(document))
        return false;
    return !GetFlag(element, "environment") || AppendEnvironment(document);
}

// False after kErrBadRequestData for a field that is not UTF-8.
bool CTranslateTask::OverrideByRequest(CDocument* document)
{
    CRequest* request = document->GetRequest();
    if (request == nullptr)
        return true;
    for (CListItem* item = parameters_.First(); item != nullptr; item = item->Next()) {
        CParameter* parameter = static_cast<CParameter*>(item);
        if (parameter->IsFixed())
            continue;
        // Found or not, the request decides the value.
        CAnswerRecord::NoteVaries();
        const xmlChar* field = request->FindField(parameter->Name());
        if (field == nullptr)
            continue;
        if (!IsUtf8(field)) {
            RaiseErrorDetail(kErrBadRequestData, "%s", AsText(parameter->Name()));
            return false;
        }
        parameter->SetValue(field);
    }
    return true;
}

bool CTranslateTask::AppendEnvironment(CDocument* document)
{
    CRequestContext* context = document->GetContext();
    CAnswerRecord::NoteVaries();
    for (const char* name : kEnvironmentParameters) {
        const xmlChar* value =
            AsXml(context != nullptr ? context->Variables().Get(name) : nullptr);
        // A browser's Referer or User-Agent is passed on whatever bytes it
        // holds, never refused.
        bool valid = IsUtf8(value);
        CXmlString repaired(valid ? nullptr : ReplaceInvalidUtf8(value));
        if (!valid && repaired.IsNull()) {
            RAISE_OUT_OF_MEMORY();
            return false;
        }
        if (!AppendParameter(&parameters_, AsXml(name), valid ? value : repaired.Get(), true))
            return false;
    }
    return true;
}

// Whether the stylesheet or one of its imports strips space, which the
// transform does in place, in its source and in every document it loads.
static bool StripsSpace(xsltStylesheetPtr stylesheet)
{
    for (xsltStylesheetPtr style = stylesheet; style != nullptr; style = xsltNextImport(style)) {
        if (style->stripSpaces != nullptr)
            return true;
    }
    return false;
}

// The transform context frees every document that document() loaded; those
// lent by the document cache are taken back from it first.
static void ReturnLentDocuments(xsltTransformContextPtr context, const CDocumentCache* cache)
{
    if (cache == nullptr)
        return;
    for (xsltDocumentPtr loaded = context->docList; loaded != nullptr; loaded = loaded->next) {
        if (!loaded->main && cache->Holds(loaded->doc))
            loaded->doc = nullptr;
    }
}

bool CTranslateTask::Transform()
{
    if (!stylesheet_->Load() || !source_->Load(StripsSpace(stylesheet_->Get())))
        return false;
    CTransformContext context(xsltNewTransformContext(stylesheet_->Get(), source_->Get()));
    if (context.IsNull()) {
        RAISE_OUT_OF_MEMORY();
        return false;
    }
    // The document loader finds the cache here.
    context.Get()->_private = documents_;
    if (!CAccessPolicy::Apply(context.Get())) {
        RAISE_OUT_OF_MEMORY();
        return false;
    }
    // Each value is handed over as a string, never read as an expression,
    // so every value arrives exactly as it is. A name given twice is
    // refused with the library's message.
    std::unique_ptr<const char*[]> parameters(BuildParameterArray());
    if (parameters == nullptr) {
        RAISE_OUT_OF_MEMORY();
        return false;
    }
    if (xsltQuoteUserParams(context.Get(), parameters.get()) == 0) {
        CDeadline::CTransform running(context.Get());
        result_.Reset(xsltApplyStylesheetUser(stylesheet_->Get(), source_->Get(), nullptr, nullptr, nullptr,
                                              context.Get()));
    }
    ReturnLentDocuments(context.Get(), documents_);
    // A transform the deadline stopped has no result.
    if (result_.IsNull() && !CDeadline::Check())
        return false;
    return !result_.IsNull();
}

bool CTranslateTask::Execute()
{
    return Transform() && Serialize();
}

bool CTranslateTask::ExecuteText(xmlChar** text)
{
    *text = nullptr;
    if (!Transform())
        return false;
    *text = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(result_.Get()));
    result_.Reset();
    if (*text != nullptr)
        return true;
    RAISE_OUT_OF_MEMORY();
    return false;
}

// The strings are borrowed from the parameters, which outlive the array.
const char** CTranslateTask::BuildParameterArray() const
{
    size_t count = 0;
    for (CListItem* item = parameters_.First(); item != nullptr; item = item->Next())
        count++;
    const char** slots = new (std::nothrow) const char*[2 * count + 1];
    if (slots == nullptr)
        return nullptr;
    size_t slot = 0;
    for (CListItem* item = parameters_.First(); item != nullptr; item = item->Next()) {
        CParameter* parameter = static_cast<CParameter*>(item);
        slots[slot++] = AsText(parameter->Name());
        slots[slot++] = AsText(parameter->Value());
    }
    slots[slot] = nullptr;
    return slots;
}

// Serializes the result as xsltSaveResultToString does (the stylesheet's
// output settings and encoding) into a buffer that Output writes. The
// encoder stops at text it cannot convert (bytes that are no UTF-8, which
// extension functions can make): that is kErrXslt naming the encoding, and
// the result tree is released once its bytes are known.
bool CTranslateTask::Serialize()
{
    xsltStylesheetPtr stylesheet = stylesheet_->Get();
    const xmlChar* encoding;
    XSLT_GET_IMPORT_PTR(encoding, stylesheet, encoding)
    xmlCharEncodingHandlerPtr encoder =
        encoding != nullptr ? xmlFindCharEncodingHandler(AsText(encoding)) : nullptr;
    if (encoder != nullptr && xmlStrEqual(AsXml(encoder->name),
                                          AsXml("UTF-8")))
        encoder = nullptr;
    serialized_ = xmlAllocOutputBuffer(encoder);
    if (serialized_ == nullptr) {
        xmlCharEncCloseFunc(encoder);
        RAISE_OUT_OF_MEMORY();
        return false;
    }
    bool written = xsltSaveResultTo(serialized_, result_.Get(), stylesheet) >= 0 && serialized_->error == 0;
    result_.Reset();
    if (written)
        return true;
    if (serialized_->error == XML_ERR_NO_MEMORY) {
        RAISE_OUT_OF_MEMORY();
        return false;
    }
    RaiseErrorDetail(kErrXslt, "output encoding %s",
                     encoding != nullptr ? AsText(encoding) : "UTF-8");
    return false;
}

// With an encoder the bytes are in the buffer's converted part, which the
// library's own accessors do not give.
void CTranslateTask::Output(COutputStream* stream)
{
    xmlBufPtr bytes = serialized_->encoder != nullptr ? serialized_->conv : serialized_->buffer;
    stream->Write(xmlBufContent(bytes), xmlBufUse(bytes));
}
