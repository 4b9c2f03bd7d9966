// The check of a request's reads before its answer: a change of a file's
// content since it was read is found, while what leaves the content as it
// was (a link to it, a status update) is not taken for a change.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "io/CFileIdentity.h"
#include "io/CReadLog.h"

namespace {

class ReadLogFiles : public ::testing::Test {
public:
    void SetUp() override
    {
        char pattern[] = "/tmp/pelm-reads-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override
    {
        CReadLog::End();
        for (const char* name : {"a", "a.old", "a.new"})
            unlink(Path(name).c_str());
        rmdir(root_.c_str());
    }
    std::string Path(const char* name) const { return root_ + "/" + name; }
    void Write(const char* name, const char* text)
    {
        FILE* file = fopen(Path(name).c_str(), "wb");
        ASSERT_NE(file, nullptr);
        fputs(text, file);
        fclose(file);
    }
    std::string root_;
};

TEST_F(ReadLogFiles, OnlyAChangedContentCounts)
{
    struct Row {
        const char* name;
        void (*change)(ReadLogFiles* files);
        bool unchanged;
    } rows[] = {
        {"nothing", [](ReadLogFiles*) {}, true},
        // What a commit does first: its old content kept by a second name.
        {"linked to its old content's name", [](ReadLogFiles* f) {
             ASSERT_EQ(link(f->Path("a").c_str(), f->Path("a.old").c_str()), 0);
         }, true},
        {"status updated, same mode", [](ReadLogFiles* f) { ASSERT_EQ(chmod(f->Path("a").c_str(), 0644), 0); },
         true},
        {"mode changed", [](ReadLogFiles* f) { ASSERT_EQ(chmod(f->Path("a").c_str(), 0600), 0); }, false},
        {"replaced by a new file of the same size", [](ReadLogFiles* f) {
             f->Write("a.new", "one");
             ASSERT_EQ(rename(f->Path("a.new").c_str(), f->Path("a").c_str()), 0);
         }, false},
        {"rewritten in place", [](ReadLogFiles* f) { f->Write("a", "longer"); }, false},
        {"removed", [](ReadLogFiles* f) { unlink(f->Path("a").c_str()); }, false},
    };
    for (const Row& row : rows) {
        Write("a", "one");
        ASSERT_EQ(chmod(Path("a").c_str(), 0644), 0);
        unlink(Path("a.old").c_str());
        CReadLog::Begin();
        CFileIdentity identity;
        ASSERT_TRUE(identity.Read(Path("a").c_str()));
        CReadLog::Record(Path("a").c_str(), identity);
        // The status change time moves on in the next clock tick.
        usleep(20000);
        row.change(this);
        const char* changed = nullptr;
        EXPECT_EQ(CReadLog::Unchanged(&changed), row.unchanged) << row.name;
        if (!row.unchanged) {
            EXPECT_STREQ(changed, Path("a").c_str()) << row.name;
        }
        CReadLog::End();
    }
}

}  // namespace
