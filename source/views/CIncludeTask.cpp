// The include task: the file is named while the view is built, opened when
// it is prepared and streamed through one small buffer on output, so that a
// file of any size costs no more memory than the buffer.
#include "views/CIncludeTask.h"

#include <libxml/globals.h>

#include "base/CXmlString.h"
#include "page/CDocument.h"
#include "errors/CErrorReporter.h"
#include "io/CFileReadLog.h"
#include "errors/PageErrors.h"

enum { kCopyBufferSize = 1024 };

CIncludeTask::CIncludeTask() : file_(nullptr) {}

CIncludeTask::~CIncludeTask()
{
    delete file_;
}

bool CIncludeTask::Setup(CDocument* document, xmlNodePtr element)
{
    CXmlString uri(xmlGetProp(element, AsXml("uri")));
    if (uri.IsNull()) {
        RaiseMissingAttribute(element, "uri");
        return false;
    }
    CXmlString path(document->ResolveHref(uri.Get()));
    if (path.IsNull())
        return false;
    file_ = document->CreateFileStream(path.Get());
    if (file_ == nullptr || file_->GetPath() == nullptr) {
        RAISE_OUT_OF_MEMORY();
        return false;
    }
    return true;
}

bool CIncludeTask::Execute()
{
    CFileReadLog::Note(AsText(file_->GetPath()));
    if (file_->Open())
        return true;
    // Without an entry the error page would not say which file is missing.
    RaiseErrorDetail(kErrFileMissing, "%s", AsText(file_->GetPath()));
    return false;
}

void CIncludeTask::Output(COutputStream* stream)
{
    char buffer[kCopyBufferSize];
    int count;
    while ((count = file_->Read(buffer, sizeof buffer)) > 0)
        stream->Write(buffer, static_cast<size_t>(count));
    file_->Close();
}
