/*
 * Pairs a compiled XSLT stylesheet with the identities of the files behind it, so that a later
 * request can tell whether the compiled form still matches the disk. Create sizes two parallel
 * arrays with CountDocuments, fills them through Track and Add, and copies in the log of files
 * read; IsCurrent later compares both with the files as they are then. Retain and Release decide
 * how long the object, and the stylesheet it took, stay alive.
 */
#include "views/CCompiledStylesheet.h"

#include <libxml/globals.h>
#include <new>

#include "base/XmlText.h"
#include "io/CReadLog.h"

// Documents the stylesheet was compiled from: its own, its includes', and
// those of its imports, which have includes and imports of their own.
static size_t CountDocuments(xsltStylesheetPtr stylesheet)
{
    // Must count the same documents that Track visits, because the result sizes the arrays Add
    // fills. A stylesheet with two includes and one import that has an include of its own gives 1
    // + 2 + (1 + 1) = 5.
    size_t count = 1;
    for (xsltDocumentPtr include = stylesheet->docList; include != nullptr; include = include->next)
        count++;
    for (xsltStylesheetPtr import = stylesheet->imports; import != nullptr; import = import->next)
        count += CountDocuments(import);
    return count;
}

CCompiledStylesheet* CCompiledStylesheet::Create(const xmlChar* path, xsltStylesheetPtr stylesheet,
                                                 time_t compileStart, const CFileReadLog* files, bool unsteady)
{
    // A file that is not local cannot be watched, nor one that changed too
    // close to the compile.
    if (files != nullptr && (files->IsIncomplete() || files->HasRecentChange()))
        return nullptr;
    CCompiledStylesheet* compiled = new (std::nothrow) CCompiledStylesheet();
    if (compiled == nullptr)
        return nullptr;
    size_t documents = CountDocuments(stylesheet);
    compiled->path_ = xmlStrdup(path);
    compiled->files_ = new (std::nothrow) const xmlChar*[documents];
    compiled->identities_ = new (std::nothrow) CFileIdentity[documents];
    if (compiled->path_ == nullptr || compiled->files_ == nullptr || compiled->identities_ == nullptr ||
        !compiled->Track(stylesheet, compileStart)) {
        delete compiled;
        return nullptr;
    }
    if (files != nullptr) {
        compiled->read_.AddAll(*files);
        if (compiled->read_.IsIncomplete()) {
            delete compiled;
            return nullptr;
        }
    }
    compiled->unsteady_ = unsteady;
    // Ownership passes only here, after the last step that can fail: the destructor frees
    // stylesheet_ when it is set, so setting it earlier would free the caller's stylesheet on the
    // null returns above.
    compiled->stylesheet_ = stylesheet;
    return compiled;
}

CCompiledStylesheet::~CCompiledStylesheet()
{
    if (stylesheet_ != nullptr)
        xsltFreeStylesheet(stylesheet_);
    delete[] identities_;
    delete[] files_;
    xmlFree(path_);
}

bool CCompiledStylesheet::Track(xsltStylesheetPtr stylesheet, time_t compileStart)
{
    if (stylesheet->doc == nullptr || !Add(stylesheet->doc->URL, compileStart))
        return false;
    for (xsltDocumentPtr include = stylesheet->docList; include != nullptr; include = include->next) {
        if (include->doc == nullptr || !Add(include->doc->URL, compileStart))
            return false;
    }
    for (xsltStylesheetPtr import = stylesheet->imports; import != nullptr; import = import->next) {
        if (!Track(import, compileStart))
            return false;
    }
    return true;
}

// A document without a file name, or one that is not a local file, cannot be
// watched, so its stylesheet is not kept.
bool CCompiledStylesheet::Add(const xmlChar* file, time_t compileStart)
{
    if (file == nullptr || !identities_[count_].Read(AsText(file)) ||
        identities_[count_].ChangedNear(compileStart))
        return false;
    // count_ moves on only once the identity was read and accepted, so every slot below it holds a
    // matching file and identity.
    files_[count_++] = file;
    return true;
}

bool CCompiledStylesheet::IsCurrent() const
{
    for (int i = 0; i < count_; i++) {
        CFileIdentity now;
        // A file that can no longer be read counts as changed.
        if (!now.Read(AsText(files_[i])) || now != identities_[i])
            return false;
    }
    return read_.IsCurrent();
}

void CCompiledStylesheet::NoteFiles() const
{
    for (int i = 0; i < count_; i++) {
        const char* path = AsText(files_[i]);
        // Records the identity Note returns now, not the one stored at compile time.
        CReadLog::Record(path, CFileReadLog::Note(path));
    }
    for (int i = 0; i < read_.Count(); i++)
        CReadLog::Record(read_.Path(i), CFileReadLog::Note(read_.Path(i)));
}

void CCompiledStylesheet::Release()
{
    // The count starts at 1 for Create's caller, so after one Retain it takes two calls to destroy
    // the object.
    if (--references_ == 0)
        delete this;
}
