#include "xml/CXmlLibs.h"

#include <libxml/parser.h>

#include "base/XmlText.h"
#include "errors/CErrorReporter.h"
#include "io/CFileReadLog.h"
#include "xml/XmlHolders.h"

enum { kFirstChunk = 4, kChunkSize = 1024 };

// sax: the parser's handler, null for the library's tree builder. spoke:
// set when the library reported anything, warnings included.
static xmlDocPtr ParseChunks(CInputStream* stream, char* buffer, int first, int options, xmlSAXHandlerPtr sax,
                             bool* spoke)
{
    const char* path = AsText(stream->GetPath());
    xmlParserCtxtPtr context = xmlCreatePushParserCtxt(sax, nullptr, buffer, first, path);
    if (context == nullptr) {
        RAISE_OUT_OF_MEMORY();
        return nullptr;
    }
    xmlCtxtUseOptions(context, options);
    // Errors name the line of the page element that failed.
    context->linenumbers = 1;
    int failed = 0;
    int count;
    while (failed == 0 && (count = stream->Read(buffer, kChunkSize)) > 0)
        failed = xmlParseChunk(context, buffer, count, 0);
    if (failed == 0)
        failed = xmlParseChunk(context, nullptr, 0, 1);
    CXmlDoc document(context->myDoc);
    context->myDoc = nullptr;
    // The parser keeps the last problem it reported, of any level.
    *spoke = context->lastError.code != XML_ERR_OK;
    if (failed != 0 || !context->wellFormed)
        document.Reset();
    xmlFreeParserCtxt(context);
    return document.Take();
}

xmlDocPtr CXmlLibs::ParseStream(CInputStream* stream, bool reportMissing, int options, EParsed* outcome)
{
    EParsed ignored;
    if (outcome == nullptr)
        outcome = &ignored;
    *outcome = kParseFailed;
    if (stream == nullptr)
        return nullptr;
    CFileReadLog::Note(AsText(stream->GetPath()));
    if (!stream->Open()) {
        if (reportMissing) {
            const xmlChar* path = stream->GetPath();
            RaiseErrorDetail(stream->Busy() ? kErrFileBusy : kErrFileMissing, "%s",
                             path != nullptr ? AsText(path) : "");
        }
        return nullptr;
    }
    char buffer[kChunkSize];
    int first = stream->Read(buffer, kFirstChunk);
    bool spoke = false;
    xmlDocPtr document = first > 0 ? ParseChunks(stream, buffer, first, options, nullptr, &spoke) : nullptr;
    stream->Close();
    if (first <= 0)
        *outcome = kParsedEmpty;
    else if (document != nullptr)
        *outcome = spoke ? kParsedWithMessages : kParsedClean;
    return document;
}

bool CXmlLibs::ParsesWhole(CInputStream* stream)
{
    if (stream == nullptr || !stream->Open())
        return false;
    xmlSAXHandler sax;
    xmlSAXVersion(&sax, 2);
    // The handler still starts the document and takes the document type's
    // declarations; the rest of the tree is never built.
    sax.startElementNs = nullptr;
    sax.endElementNs = nullptr;
    sax.startElement = nullptr;
    sax.endElement = nullptr;
    sax.characters = nullptr;
    sax.ignorableWhitespace = nullptr;
    sax.cdataBlock = nullptr;
    sax.comment = nullptr;
    sax.processingInstruction = nullptr;
    sax.reference = nullptr;
    char buffer[kChunkSize];
    int first = stream->Read(buffer, kFirstChunk);
    bool spoke = false;
    CXmlDoc document(first > 0 ? ParseChunks(stream, buffer, first, kStoredOptions, &sax, &spoke) : nullptr);
    stream->Close();
    return !document.IsNull();
}
