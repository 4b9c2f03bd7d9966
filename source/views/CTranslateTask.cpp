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
#include <new>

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

CTranslateTask::CTranslateTask()
    : source_(nullptr), stylesheet_(nullptr), result_(nullptr), serialized_(nullptr), documents_(nullptr)
{
}

CTranslateTask::~CTranslateTask()
{
    delete source_;
    delete stylesheet_;
    xmlFreeDoc(result_);
    if (serialized_ != nullptr)
        xmlOutputBufferClose(serialized_);
}

static xmlChar* GetAttribute(xmlNodePtr element, const char* name)
{
    return xmlGetProp(element, reinterpret_cast<const xmlChar*>(name));
}

static bool GetFlag(xmlNodePtr element, const char* name)
{
    xmlChar* value = GetAttribute(element, name);
    bool flag = ParseFlag(value, false);
    xmlFree(value);
    return flag;
}

// The unopened file stream for the element's uri; null without a uri (the
// caller reports the missing holder), after kErrNoDocumentRoot for an href that needs
// the document root the request lacks, or when out of memory.
static CInputStream* OpenUri(CDocument* document, xmlNodePtr element)
{
    xmlChar* uri = GetAttribute(element, "uri");
    if (uri == nullptr)
        return nullptr;
    xmlChar* path = document->ResolveHref(uri);
    xmlFree(uri);
    if (path == nullptr)
        return nullptr;
    CInputStream* stream = document->CreateFileStream(path);
    xmlFree(path);
    if (stream == nullptr || stream->GetPath() == nullptr) {
        RAISE_OUT_OF_MEMORY();
        delete stream;
        return nullptr;
    }
    return stream;
}

bool CTranslateTask::Setup(CDocument* document, xmlNodePtr element)
{
    if (document->GetContext() != nullptr)
        documents_ = document->GetContext()->Documents();
    xmlNsPtr pageNs = FindPageNamespace(element);
    for (xmlNodePtr child = element->children; child != nullptr; child = child->next) {
        if (pageNs == nullptr || child->type != XML_ELEMENT_NODE || child->ns != pageNs)
            continue;
        EPageElement kind = PageElementOf(child);
        if (kind == kPageSource) {
            delete source_;
            source_ = MakeSource(document, child);
        } else if (kind == kPageStylesheet || kind == kPageTransfer) {
            delete stylesheet_;
            stylesheet_ = MakeStylesheet(document, child);
            if (stylesheet_ != nullptr && !ReadParameters(document, child, pageNs)) {
                delete stylesheet_;
                stylesheet_ = nullptr;
            }
        }
    }
    if (source_ != nullptr && stylesheet_ != nullptr)
        return true;
    RaiseAtNode(kErrTranslateIncomplete, element, "translate");
    return false;
}

CXmlSourceBase* CTranslateTask::MakeSource(CDocument* document, xmlNodePtr element)
{
    CInputStream* stream = OpenUri(document, element);
    if (stream == nullptr)
        return nullptr;
    CRequestContext* context = document->GetContext();
    CXmlSource* source =
        new (std::nothrow) CXmlSource(stream, context != nullptr ? context->Documents() : nullptr);
    if (source == nullptr) {
        RAISE_OUT_OF_MEMORY();
        delete stream;
    }
    return source;
}

CXsltSourceBase* CTranslateTask::MakeStylesheet(CDocument* document, xmlNodePtr element)
{
    CInputStream* stream = OpenUri(document, element);
    if (stream == nullptr)
        return nullptr;
    CRequestContext* context = document->GetContext();
    CXsltSource* stylesheet =
        new (std::nothrow) CXsltSource(stream, context != nullptr ? context->Stylesheets() : nullptr);
    if (stylesheet == nullptr) {
        RAISE_OUT_OF_MEMORY();
        delete stream;
    }
    return stylesheet;
}

// A new parameter in the list; false when out of memory.
static bool AppendParameter(CList* list, const xmlChar* name, const xmlChar* value, bool fixed)
{
    CParameter* parameter = new (std::nothrow) CParameter(name, value, fixed);
    if (parameter == nullptr || parameter->Name() == nullptr || (value != nullptr && parameter->Value() == nullptr)) {
        RAISE_OUT_OF_MEMORY();
        delete parameter;
        return false;
    }
    list->Append(parameter);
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
        xmlChar* name = GetAttribute(child, "name");
        if (name == nullptr) {
            RaiseMissingAttribute(child, "name");
            return false;
        }
        xmlChar* value = nullptr;
        bool appended = ReadParameterValue(document, child, pageNs, &value) &&
                        AppendParameter(&parameters_, name, value, GetFlag(child, "fixed"));
        xmlFree(name);
        xmlFree(value);
        if (!appended)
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
            RaiseErrorDetail(kErrBadRequestData, "%s", reinterpret_cast<const char*>(parameter->Name()));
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
            reinterpret_cast<const xmlChar*>(context != nullptr ? context->Variables().Get(name) : nullptr);
        // A browser's Referer or User-Agent is passed on whatever bytes it
        // holds, never refused.
        bool valid = IsUtf8(value);
        xmlChar* repaired = valid ? nullptr : ReplaceInvalidUtf8(value);
        if (!valid && repaired == nullptr) {
            RAISE_OUT_OF_MEMORY();
            return false;
        }
        bool appended =
            AppendParameter(&parameters_, reinterpret_cast<const xmlChar*>(name), repaired ? repaired : value, true);
        xmlFree(repaired);
        if (!appended)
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
    xsltTransformContextPtr context = xsltNewTransformContext(stylesheet_->Get(), source_->Get());
    if (context == nullptr) {
        RAISE_OUT_OF_MEMORY();
        return false;
    }
    // The document loader finds the cache here.
    context->_private = documents_;
    if (!CAccessPolicy::Apply(context)) {
        xsltFreeTransformContext(context);
        RAISE_OUT_OF_MEMORY();
        return false;
    }
    // Each value is handed over as a string, never read as an expression,
    // so every value arrives exactly as it is. A name given twice is
    // refused with the library's message.
    const char** parameters = BuildParameterArray();
    if (parameters == nullptr) {
        xsltFreeTransformContext(context);
        RAISE_OUT_OF_MEMORY();
        return false;
    }
    if (xsltQuoteUserParams(context, parameters) == 0) {
        CDeadline::CTransform running(context);
        result_ = xsltApplyStylesheetUser(stylesheet_->Get(), source_->Get(), nullptr, nullptr, nullptr, context);
    }
    ReturnLentDocuments(context, documents_);
    delete[] parameters;
    xsltFreeTransformContext(context);
    // A transform the deadline stopped has no result.
    if (result_ == nullptr && !CDeadline::Check())
        return false;
    return result_ != nullptr;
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
    *text = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(result_));
    xmlFreeDoc(result_);
    result_ = nullptr;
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
        slots[slot++] = reinterpret_cast<const char*>(parameter->Name());
        slots[slot++] = reinterpret_cast<const char*>(parameter->Value());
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
        encoding != nullptr ? xmlFindCharEncodingHandler(reinterpret_cast<const char*>(encoding)) : nullptr;
    if (encoder != nullptr && xmlStrEqual(reinterpret_cast<const xmlChar*>(encoder->name),
                                          reinterpret_cast<const xmlChar*>("UTF-8")))
        encoder = nullptr;
    serialized_ = xmlAllocOutputBuffer(encoder);
    if (serialized_ == nullptr) {
        xmlCharEncCloseFunc(encoder);
        RAISE_OUT_OF_MEMORY();
        return false;
    }
    bool written = xsltSaveResultTo(serialized_, result_, stylesheet) >= 0 && serialized_->error == 0;
    xmlFreeDoc(result_);
    result_ = nullptr;
    if (written)
        return true;
    if (serialized_->error == XML_ERR_NO_MEMORY) {
        RAISE_OUT_OF_MEMORY();
        return false;
    }
    RaiseErrorDetail(kErrXslt, "output encoding %s",
                     encoding != nullptr ? reinterpret_cast<const char*>(encoding) : "UTF-8");
    return false;
}

// With an encoder the bytes are in the buffer's converted part, which the
// library's own accessors do not give.
void CTranslateTask::Output(COutputStream* stream)
{
    xmlBufPtr bytes = serialized_->encoder != nullptr ? serialized_->conv : serialized_->buffer;
    stream->Write(xmlBufContent(bytes), xmlBufUse(bytes));
}
