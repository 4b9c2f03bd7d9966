// The stylesheet of a translate task: parsed and compiled only when the task
// runs, or taken from the active stylesheet cache while its files are
// unchanged. It is parsed as the XSLT library parses its imports and
// includes. The parsed document carries the file's path as its URL, so the
// stylesheet's relative imports and documents resolve beside it.
#include "views/CXsltSource.h"

#include <libxslt/xslt.h>
#include <libxslt/xsltutils.h>
#include <time.h>

#include "answer/CAnswerRecord.h"
#include "errors/CErrorReporter.h"
#include "io/CFileReadLog.h"
#include "xml/CXmlLibs.h"
#include "xml/XmlHolders.h"
#include "views/CExsltModules.h"
#include "views/CStylesheetCache.h"

CXsltSource::CXsltSource(CInputStream* stream, CStylesheetCache* cache)
    : stream_(stream), cache_(cache), stylesheet_(nullptr), compiled_(nullptr)
{
}

CXsltSource::~CXsltSource()
{
    if (compiled_ != nullptr)
        compiled_->Release();
    else if (stylesheet_ != nullptr)
        xsltFreeStylesheet(stylesheet_);
    delete stream_;
}

bool CXsltSource::Load()
{
    bool spoke = false;
    if (cache_ == nullptr) {
        if (!Compile(&spoke, nullptr))
            return false;
        if (CExsltModules::DeclaresUnsteady(stylesheet_))
            CAnswerRecord::NoteVaries();
        return true;
    }
    compiled_ = cache_->Find(stream_->GetPath());
    if (compiled_ != nullptr) {
        stylesheet_ = compiled_->Get();
        // The answer depends on these files as much as when it compiled them.
        compiled_->NoteFiles();
        if (compiled_->IsUnsteady())
            CAnswerRecord::NoteVaries();
        return true;
    }
    time_t start = time(nullptr);
    CFileReadLog files;
    if (!Compile(&spoke, &files))
        return false;
    bool unsteady = CExsltModules::DeclaresUnsteady(stylesheet_);
    if (unsteady)
        CAnswerRecord::NoteVaries();
    // A compile that the libraries spoke about is done again each time, so
    // that every request that fails shows their messages.
    if (!spoke)
        compiled_ = cache_->Store(stream_->GetPath(), stylesheet_, start, &files, unsteady);
    return true;
}

// files, when given, receives every file the compile read: the stylesheet,
// its includes and imports, and the entity files and document types they
// name.
bool CXsltSource::Compile(bool* spoke, CFileReadLog* files)
{
    if (files != nullptr)
        files->Begin();
    CXmlLibs::EParsed outcome;
    CXmlDoc document(CXmlLibs::ParseStream(stream_, true, XSLT_PARSE_OPTIONS, &outcome));
    if (document.IsNull())
        return false;
    CExsltModules::RegisterFor(document.Get());
    stylesheet_ = xsltParseStylesheetDoc(document.Get());
    if (files != nullptr)
        files->End();
    // Only a compiled stylesheet takes the document over.
    if (stylesheet_ == nullptr)
        return false;
    document.Take();
    // The library counts some errors (a recursive attribute set) and still
    // gives a stylesheet; its messages are already reported, and such a
    // stylesheet is refused.
    if (stylesheet_->errors != 0) {
        xsltFreeStylesheet(stylesheet_);
        stylesheet_ = nullptr;
        return false;
    }
    *spoke = outcome == CXmlLibs::kParsedWithMessages || stylesheet_->warnings != 0;
    return true;
}
