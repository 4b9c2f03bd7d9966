#include "page/CDocument.h"

#include <libxml/globals.h>
#include <new>

#include "base/XmlText.h"
#include "page/CConfig.h"
#include "errors/CErrorReporter.h"
#include "xml/CXmlLibs.h"

CDocument::CDocument(CRequestContext* context, bool direct)
    : root_(nullptr), context_(context), direct_(direct)
{
}

CDocument::~CDocument() = default;

bool CDocument::Load(const xmlChar* path)
{
    directory_.Reset(DirectoryOf(path));
    CFileInputStream stream(path);
    // Blank text of a page is content where it stands in a template or a
    // value; the parts that read structure pass it over themselves.
    CXmlLibs::EParsed outcome;
    tree_.Reset(CXmlLibs::ParseStream(&stream, true, CXmlLibs::kPageOptions, &outcome));
    if (tree_.IsNull()) {
        // Only an empty file fails without a word from the parser.
        if (outcome == CXmlLibs::kParsedEmpty)
            RaiseErrorDetail(kErrEmptyDocument, "%s", AsText(path));
        return false;
    }
    root_ = xmlDocGetRootElement(tree_.Get());
    if (root_ == nullptr) {
        RaiseError(kErrEmptyDocument);
        return false;
    }
    return true;
}

xmlChar* CDocument::ResolveHref(const xmlChar* href) const
{
    if (directory_.IsNull())
        return nullptr;
    xmlChar* path;
    if (href != nullptr && href[0] == '/') {
        const xmlChar* root = context_ != nullptr ? context_->GetDocumentRoot() : nullptr;
        // Without a root the href would be read from the file system's root.
        if (root == nullptr) {
            RaiseErrorDetail(kErrNoDocumentRoot, "%s", AsText(href));
            return nullptr;
        }
        path = xmlStrncatNew(root, href, -1);
    } else {
        path = xmlStrncatNew(directory_.Get(), href, -1);
    }
    if (path == nullptr)
        RAISE_OUT_OF_MEMORY();
    return path;
}

CFileInputStream* CDocument::CreateFileStream(const xmlChar* path) const
{
    return new (std::nothrow) CFileInputStream(path);
}
