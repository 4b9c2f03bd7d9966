// Helpers shared by the XUpdate unit tests: an error sink that records what
// was raised, and a scratch directory with small file utilities.
#ifndef PELM_XUPDATETESTSUPPORT_H
#define PELM_XUPDATETESTSUPPORT_H

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "errors/CErrorReporter.h"
#include "request/CCgiVariables.h"
#include "store/CLockDirectory.h"
#include "store/CLockedFileStream.h"
#include "store/CStoreSettings.h"

struct RaisedError {
    EError code;
    std::string detail;
};

// Collects what is raised, as the request's context does.
class RecordingReporter {
public:
    RecordingReporter() { InstallErrorList(&list_); }
    ~RecordingReporter() { InstallErrorList(nullptr); }

    std::vector<EError> Codes() const
    {
        std::vector<EError> codes;
        for (const RaisedError& error : Errors()) {
            if (error.code != kErrLibraryMessage)
                codes.push_back(error.code);
        }
        return codes;
    }
    std::vector<RaisedError> Errors() const
    {
        std::vector<RaisedError> errors;
        for (const CErrorEntry* entry = list_.First(); entry != nullptr; entry = entry->NextEntry())
            errors.push_back({entry->Code(), entry->Detail() != nullptr ? entry->Detail() : ""});
        return errors;
    }

private:
    CErrorList list_;
};

class XUpdateFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        xmlSubstituteEntitiesDefault(0);
        char pattern[] = "/tmp/pelm-unit-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
    }

    void TearDown() override
    {
        ResetLibraryErrorHandlers();
        std::string command = "rm -rf '" + directory + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }

    std::string PathOf(const std::string& name) const { return directory + "/" + name; }
    const xmlChar* Xml(const std::string& text) const { return reinterpret_cast<const xmlChar*>(text.c_str()); }

    void Write(const std::string& name, const std::string& content) const
    {
        std::ofstream(PathOf(name), std::ios::binary) << content;
    }

    std::string Read(const std::string& name) const
    {
        std::ifstream input(PathOf(name), std::ios::binary);
        std::stringstream content;
        content << input.rdbuf();
        return content.str();
    }

    bool Exists(const std::string& name) const
    {
        struct stat status;
        return lstat(PathOf(name).c_str(), &status) == 0;
    }

    RecordingReporter reporter;
    std::string directory;
};

// A shorter lock wait for one test that waits out a lock in use, installed
// as the process's store settings are (PELM_LOCK_WAIT); the settings before
// come back at the end of the scope.
class ScopedLockWait {
public:
    explicit ScopedLockWait(int milliseconds) : previous_(CStoreSettings::Current())
    {
        const std::string wait = "PELM_LOCK_WAIT=" + std::to_string(milliseconds / 1000) + "." +
                                 std::to_string(1000 + milliseconds % 1000).substr(1);
        const char* const variables[] = {wait.c_str(), nullptr};
        CStoreSettings settings = previous_;
        const char* badName = nullptr;
        EXPECT_TRUE(settings.Read(CCgiVariables(variables), &badName)) << wait;
        EXPECT_EQ(settings.LockWaitMilliseconds(), milliseconds);
        CStoreSettings::Install(settings);
    }
    ~ScopedLockWait() { CStoreSettings::Install(previous_); }

private:
    CStoreSettings previous_;
};

// How a held file ends once its new content is written: the rename into
// place, then the lock let go, as when the store lets the file go.
inline bool ReplaceAndLetGo(CLockedFileStream& stream)
{
    bool replaced = stream.Replace();
    stream.Discard();
    return replaced;
}

#endif
