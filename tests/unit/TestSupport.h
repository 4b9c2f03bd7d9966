// Helpers shared by the unit tests: an output stream that collects bytes, and
// a scoped error list installed as where raised errors go.
#ifndef PELM_TESTSUPPORT_H
#define PELM_TESTSUPPORT_H

#include <string>
#include <vector>

#include "errors/CErrorEntry.h"
#include "errors/CErrorReporter.h"
#include "errors/CHtmlErrorReporter.h"
#include "io/COutputStream.h"

class CStringOutputStream : public COutputStream {
public:
    int Write(const void* data, size_t length) override
    {
        if (length == 0)
            return 0;
        text.append(static_cast<const char*>(data), length);
        writes++;
        return static_cast<int>(length);
    }
    std::string text;
    int writes = 0;
};

struct CollectedError {
    EError code;
    std::string message;
    std::string detail;
    bool hasDetail;
};

// Installs a fresh error list as where raised errors go, for the life of the
// object.
class ScopedErrors {
public:
    ScopedErrors() { InstallErrorList(&errors); }
    ~ScopedErrors()
    {
        InstallErrorList(nullptr);
        ResetLibraryErrorHandlers();
    }

    std::vector<CollectedError> List() const
    {
        std::vector<CollectedError> result;
        for (const CErrorEntry* entry = errors.First(); entry != nullptr; entry = entry->NextEntry())
            result.push_back({entry->Code(), entry->Message() ? entry->Message() : "",
                              entry->Detail() ? entry->Detail() : "", entry->Detail() != nullptr});
        return result;
    }
    std::vector<EError> Codes() const
    {
        std::vector<EError> codes;
        for (const CollectedError& error : List())
            codes.push_back(error.code);
        return codes;
    }
    // The error page of what was raised, into page.
    void Report()
    {
        CHtmlErrorReporter reporter(&page, nullptr);
        reporter.Report(errors);
    }

    CErrorList errors;
    CStringOutputStream page;
};

inline const xmlChar* X(const char* text)
{
    return reinterpret_cast<const xmlChar*>(text);
}

inline std::string S(const xmlChar* text)
{
    return text != nullptr ? reinterpret_cast<const char*>(text) : "(null)";
}

#endif
