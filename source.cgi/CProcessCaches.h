// What a FastCGI process keeps between its requests: compiled stylesheets,
// parsed documents, and the answers it can confirm unchanged without
// running their pages; with the process's own validators setting. A CGI
// run has none of it.
#ifndef PELM_CPROCESSCACHES_H
#define PELM_CPROCESSCACHES_H

#include "CAnswerMemory.h"
#include "views/CDocumentCache.h"
#include "views/CStylesheetCache.h"

class CProcessCaches {
public:
    // documentBytes: the bound of the parsed documents (PELM_CACHE_SIZE);
    // validators: the process's PELM_VALIDATORS.
    CProcessCaches(size_t documentBytes, bool validators)
        : stylesheets_(), documents_(documentBytes), answers_(), validators_(validators)
    {
    }

    CStylesheetCache* Stylesheets() { return &stylesheets_; }
    CDocumentCache* Documents() { return &documents_; }
    CAnswerMemory* Answers() { return &answers_; }
    bool Validators() const { return validators_; }

    CProcessCaches(const CProcessCaches&) = delete;
    CProcessCaches& operator=(const CProcessCaches&) = delete;

private:
    CStylesheetCache stylesheets_;
    CDocumentCache documents_;
    CAnswerMemory answers_;
    bool validators_;
};

#endif
