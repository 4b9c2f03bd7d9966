// Helpers shared by the unit tests: an output stream that collects bytes, and
// a scoped error reporter installed as the process-wide sink.
#ifndef PELM_TESTSUPPORT_H
#define PELM_TESTSUPPORT_H

#include <string>
#include <vector>

#include "CErrorEntry.h"
#include "CErrorReporter.h"
#include "CHtmlErrorReporter.h"
#include "COutputStream.h"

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

// Installs a fresh reporter as the process-wide sink for the life of the
// object.
class ScopedErrors {
public:
    ScopedErrors() : reporter_(new CHtmlErrorReporter(&page, nullptr)) { InstallErrorReporter(reporter_); }
    ~ScopedErrors()
    {
        InstallErrorReporter(nullptr);
        ResetLibraryErrorHandlers();
        delete reporter_;
    }

    std::vector<CollectedError> List() const
    {
        std::vector<CollectedError> result;
        for (CListItem* item = reporter_->Entries().First(); item != nullptr; item = item->Next()) {
            CErrorEntry* entry = static_cast<CErrorEntry*>(item);
            result.push_back({entry->Code(), entry->Message() ? entry->Message() : "",
                              entry->Detail() ? entry->Detail() : "", entry->Detail() != nullptr});
        }
        return result;
    }
    std::vector<EError> Codes() const
    {
        std::vector<EError> codes;
        for (const CollectedError& error : List())
            codes.push_back(error.code);
        return codes;
    }
    CHtmlErrorReporter* Reporter() { return reporter_; }

    CStringOutputStream page;

private:
    CHtmlErrorReporter* reporter_;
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
