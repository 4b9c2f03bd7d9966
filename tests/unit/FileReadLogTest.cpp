// The logs of the files a piece of work read: which URIs name local files,
// nested logs that each see every read, files that are absent, and when a
// log no longer describes the files as they are.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <utime.h>

#include "io/CFileReadLog.h"

namespace {

TEST(FileReadLog, PathOfUri)
{
    struct Row {
        const char* uri;
        const char* path;  // null: not a local file
    } rows[] = {
        {"/srv/site/a.xml", "/srv/site/a.xml"},
        {"relative/a.xml", "relative/a.xml"},
        {"file:///srv/site/a.xml", "/srv/site/a.xml"},
        {"file://localhost/srv/a.xml", "/srv/a.xml"},
        {"file:///srv/with%20space.xml", "/srv/with space.xml"},
        {"file://otherhost/a.xml", nullptr},
        {"http://example.org/a.xml", nullptr},
        {"ftp://example.org/a.xml", nullptr},
        {"urn:x:y", nullptr},
        {"a:b.xml", nullptr},
    };
    for (const Row& row : rows) {
        char* path = CFileReadLog::PathOfUri(row.uri);
        if (row.path == nullptr)
            EXPECT_EQ(path, nullptr) << row.uri;
        else
            EXPECT_STREQ(path, row.path) << row.uri;
        free(path);
    }
}

class Files : public ::testing::Test {
public:
    void SetUp() override
    {
        char pattern[] = "/tmp/pelm-readlog-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override
    {
        unlink(Path("a").c_str());
        unlink(Path("b").c_str());
        rmdir(root_.c_str());
    }
    std::string Path(const char* name) const { return root_ + "/" + name; }
    void Write(const char* name, const char* text, time_t modified)
    {
        FILE* file = fopen(Path(name).c_str(), "wb");
        ASSERT_NE(file, nullptr);
        fputs(text, file);
        fclose(file);
        struct utimbuf times = {modified, modified};
        utime(Path(name).c_str(), &times);
    }
    std::string root_;
};

TEST_F(Files, NestedLogsSeeEveryReadOnce)
{
    Write("a", "one", 1000000000);
    CFileReadLog outer;
    outer.Begin();
    CFileIdentity identity = CFileReadLog::Note(Path("a").c_str());
    EXPECT_TRUE(identity.IsPresent());
    EXPECT_EQ(outer.NewestModification(), 1000000000);
    {
        CFileReadLog inner;
        inner.Begin();
        CFileReadLog::Note(Path("a").c_str());
        CFileReadLog::Note(Path("b").c_str());
        EXPECT_EQ(inner.Count(), 2);
        EXPECT_FALSE(inner.Identity(1).IsPresent());
    }
    // The inner log ended with its life; this read reaches the outer only.
    CFileReadLog::Note(Path("a").c_str());
    EXPECT_EQ(outer.Count(), 2);
    // The absent file counts by its directory's time, when it would appear.
    struct stat directory;
    ASSERT_EQ(stat(root_.c_str(), &directory), 0);
    EXPECT_EQ(outer.NewestModification(), directory.st_mtime);
    CFileReadLog::NoteUri("http://example.org/x");
    EXPECT_TRUE(outer.IsIncomplete());
    outer.End();
    CFileReadLog::Note(Path("a").c_str());
    EXPECT_EQ(outer.Count(), 2);
}

TEST_F(Files, ChangesMakeTheLogOutOfDate)
{
    struct Row {
        const char* name;
        void (*change)(Files* files);
        bool current;
    } rows[] = {
        {"nothing", [](Files*) {}, true},
        {"rewritten, time set back", [](Files* f) { f->Write("a", "two", 1000000000); }, false},
        {"touched", [](Files* f) {
             struct utimbuf times = {1000000100, 1000000100};
             utime(f->Path("a").c_str(), &times);
         }, false},
        {"the absent file appears", [](Files* f) { f->Write("b", "new", 1000000000); }, false},
        {"removed", [](Files* f) { unlink(f->Path("a").c_str()); }, false},
    };
    for (const Row& row : rows) {
        Write("a", "one", 1000000000);
        unlink(Path("b").c_str());
        CFileReadLog log;
        log.Begin();
        CFileReadLog::Note(Path("a").c_str());
        CFileReadLog::Note(Path("b").c_str());
        log.End();
        // Written just now: the status change time is recent.
        EXPECT_TRUE(log.HasRecentChange()) << row.name;
        row.change(this);
        EXPECT_EQ(log.IsCurrent(), row.current) << row.name;
    }
}

}  // namespace
