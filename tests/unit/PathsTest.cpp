// The names made from a path: the directory that holds it, and the store's
// names beside it.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <string>

#include "base/ParentDirectory.h"
#include "store/PathWithSuffix.h"

namespace {

struct DirectoryCase {
    const char* path;
    const char* directory;
};

const DirectoryCase kDirectoryCases[] = {
    {"/srv/site/book.xml", "/srv/site"},
    {"site/book.xml", "site"},
    {"/book.xml", "/"},
    {"book.xml", "."},
    {"/srv/site/", "/srv/site"},
    {"/srv//book.xml", "/srv/"},
};

TEST(ParentDirectory, IsThePartBeforeTheLastSlash)
{
    for (const DirectoryCase& c : kDirectoryCases) {
        char directory[PATH_MAX];
        ASSERT_TRUE(ParentDirectory(c.path, directory, sizeof directory)) << c.path;
        EXPECT_STREQ(directory, c.directory) << c.path;
    }
}

// A directory longer than the buffer is refused, not cut short into the
// name of another directory.
TEST(ParentDirectory, RefusesWhatDoesNotFit)
{
    char directory[8];
    EXPECT_FALSE(ParentDirectory("/srv/site/book.xml", directory, sizeof directory));
    EXPECT_TRUE(ParentDirectory("/srv/si/book.xml", directory, sizeof directory));
    EXPECT_STREQ(directory, "/srv/si");
    char one[1];
    EXPECT_FALSE(ParentDirectory("book.xml", one, sizeof one));
}

TEST(PathWithSuffix, JoinsWholePathAndSuffix)
{
    const std::string longPath = "/srv/" + std::string(5000, 'a') + "/book.xml";
    const struct {
        const char* path;
        const char* suffix;
        std::string joined;
    } cases[] = {
        {"/srv/book.xml", ".d", "/srv/book.xml.d"},
        {"book.xml", "", "book.xml"},
        {"", ".old", ".old"},
        {longPath.c_str(), ".commit", longPath + ".commit"},
    };
    for (const auto& c : cases) {
        char* joined = PathWithSuffix(c.path, c.suffix);
        ASSERT_NE(joined, nullptr);
        EXPECT_EQ(joined, c.joined);
        free(joined);
    }
}

}  // namespace
