// The stylesheet cache: an entry is found again only while every file it
// was compiled from keeps its identity, a change too close to the compile is
// never trusted, and an entry in use outlives its place in the cache.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libxslt/xslt.h>
#include <stdio.h>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "io/CFileInputStream.h"
#include "xml/CXmlLibs.h"
#include "TestSupport.h"
#include "views/CStylesheetCache.h"

namespace {

// Most tests here write stylesheets into a temporary directory, compile one, offer it to the cache
// and then ask whether the cache still gives it back, before or after a change on disk. Time
// decides much of the outcome: the compile start is passed in, so Later() makes fresh fixtures
// count as old, and WaitForNextTick() keeps a following change from sharing the old status change
// time. Store and Find hand out counted references, and each one received is given back with
// Release, in the helpers or in the test itself.
const char kStyle[] =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:output method=\"text\"/><xsl:template match=\"/\">one</xsl:template></xsl:stylesheet>";
// Exactly as long as kStyle, since "one" and "two" both have three letters, so swapping them
// leaves the file size as it was.
const char kOther[] =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:output method=\"text\"/><xsl:template match=\"/\">two</xsl:template></xsl:stylesheet>";

// The href is relative, so it is resolved against the including document's own location and finds
// a file in the same Site directory.
std::string Including(const char* href)
{
    return std::string("<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                       "<xsl:include href=\"") + href + "\"/></xsl:stylesheet>";
}

std::string Importing(const char* href)
{
    return std::string("<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                       "<xsl:import href=\"") + href + "\"/></xsl:stylesheet>";
}

class Site {
public:
    Site()
    {
        // mkdtemp writes the chosen name over the XXXXXX, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/pelm-cache-XXXXXX";
        root_ = mkdtemp(pattern) != nullptr ? pattern : "/tmp";
    }
    ~Site()
    {
        // The files go first because rmdir removes only an empty directory. A path may be listed
        // twice or be gone already after a rename or removal; that unlink just fails and is
        // ignored.
        for (const std::string& path : files_)
            unlink(path.c_str());
        rmdir(root_.c_str());
    }
    std::string Path(const std::string& name) const { return root_ + "/" + name; }
    std::string Write(const std::string& name, const std::string& content)
    {
        std::string path = Path(name);
        FILE* file = fopen(path.c_str(), "wb");
        if (file != nullptr) {
            fwrite(content.data(), 1, content.size(), file);
            fclose(file);
        }
        files_.push_back(path);
        return path;
    }

    // Waits until a change of the file would get another status change time
    // than its last one: file times come from a clock that moves in ticks.
    void WaitForNextTick(const std::string& path)
    {
        struct stat file;
        if (stat(path.c_str(), &file) != 0)
            return;
        for (;;) {
            struct stat probe;
            // Opening with "wb" truncates the probe file on each round, which renews its status
            // change time although it stays empty.
            std::string written = Write("tick", "");
            // A differing second or nanosecond ends the wait. A failed stat ends it too, so the
            // loop cannot spin forever on a missing probe.
            if (stat(written.c_str(), &probe) != 0 || probe.st_ctim.tv_sec != file.st_ctim.tv_sec ||
                probe.st_ctim.tv_nsec != file.st_ctim.tv_nsec)
                return;
            struct timespec pause = {0, 1000000};
            nanosleep(&pause, nullptr);
        }
    }

private:
    std::string root_;
    std::vector<std::string> files_;
};

// Returns null when either parsing step fails. On success the stylesheet owns the document, so
// xsltFreeStylesheet releases both.
xsltStylesheetPtr Compile(const std::string& path)
{
    CFileInputStream stream(X(path.c_str()));
    xmlDocPtr document = CXmlLibs::ParseStream(&stream, true);
    return document != nullptr ? xsltParseStylesheetDoc(document) : nullptr;
}

// A compile start well after the fixture files were written, as for files
// that have been in place for a while.
time_t Later()
{
    return time(nullptr) + 10;
}

// Compiles path and stores it; the caller's reference is given back.
bool StoreCompiled(CStylesheetCache* cache, const std::string& path, time_t start)
{
    xsltStylesheetPtr stylesheet = Compile(path);
    if (stylesheet == nullptr)
        return false;
    CCompiledStylesheet* compiled = cache->Store(X(path.c_str()), stylesheet, start);
    if (compiled == nullptr) {
        // A null from Store means the cache did not take the stylesheet, so it still belongs to
        // this function.
        xsltFreeStylesheet(stylesheet);
        return false;
    }
    compiled->Release();
    return true;
}

// True when the cache gives path's stylesheet back.
bool Found(CStylesheetCache* cache, const std::string& path)
{
    CCompiledStylesheet* compiled = cache->Find(X(path.c_str()));
    if (compiled == nullptr)
        return false;
    compiled->Release();
    return true;
}

TEST(StylesheetCache, FindsAnUnchangedStylesheetAndNothingElse)
{
    ScopedErrors errors;
    Site site;
    std::string path = site.Write("style.xsl", kStyle);
    CStylesheetCache cache;
    EXPECT_FALSE(Found(&cache, path));
    ASSERT_TRUE(StoreCompiled(&cache, path, Later()));
    // Both calls must give the same object, yet each adds a reference of its own, hence the two
    // Release calls below.
    CCompiledStylesheet* first = cache.Find(X(path.c_str()));
    CCompiledStylesheet* second = cache.Find(X(path.c_str()));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_FALSE(Found(&cache, site.Path("other.xsl")));
    first->Release();
    second->Release();
}

struct Change {
    const char* name;
    void (*apply)(Site* site, const std::string& path);
};

// Writes in place, so the path keeps its inode and its size; only the file times can reveal the
// new content.
void RewriteSameSize(Site* site, const std::string&)
{
    site->Write("style.xsl", kOther);
}

// Puts a different inode of the same size under the old path.
void RenameOver(Site* site, const std::string& path)
{
    std::string replacement = site->Write("style.xsl.new", kOther);
    rename(replacement.c_str(), path.c_str());
}

// Null times mean "now" for both access and modification; the content is untouched, but the entry
// must still go.
void Touch(Site*, const std::string& path)
{
    utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
}

// Afterwards size, inode and modification time all match the compiled file. Only the status change
// time differs, because utimensat cannot set it back and advances it itself.
void SetModificationTimeBack(Site* site, const std::string& path)
{
    struct stat before;
    stat(path.c_str(), &before);
    site->Write("style.xsl", kOther);
    struct timespec times[2] = {before.st_atim, before.st_mtim};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

void ChangePermissions(Site*, const std::string& path)
{
    chmod(path.c_str(), 0600);
}

void Remove(Site*, const std::string& path)
{
    unlink(path.c_str());
}

TEST(StylesheetCache, AnyChangeOfTheFileDropsTheEntry)
{
    const Change changes[] = {
        {"rewritten with the same size", RewriteSameSize},
        {"replaced by rename", RenameOver},
        {"touched", Touch},
        {"rewritten with the modification time set back", SetModificationTimeBack},
        {"permissions changed", ChangePermissions},
        {"removed", Remove},
    };
    ScopedErrors errors;
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        Site site;
        std::string path = site.Write("style.xsl", kStyle);
        CStylesheetCache cache;
        ASSERT_TRUE(StoreCompiled(&cache, path, Later()));
        // Must come before the change: within the same clock tick the file could keep an identical
        // status change time, and the entry would rightly look unchanged.
        site.WaitForNextTick(path);
        change.apply(&site, path);
        EXPECT_FALSE(Found(&cache, path));
    }
}

// style.xsl includes part.xsl, which imports base.xsl, so the second round touches a file two
// levels below the one being looked up.
TEST(StylesheetCache, IncludesAndImportsAreWatchedToo)
{
    ScopedErrors errors;
    const char* const watched[] = {"part.xsl", "base.xsl"};
    for (const char* name : watched) {
        SCOPED_TRACE(name);
        Site site;
        std::string path = site.Write("style.xsl", Including("part.xsl"));
        site.Write("part.xsl", Importing("base.xsl"));
        site.Write("base.xsl", kStyle);
        CStylesheetCache cache;
        ASSERT_TRUE(StoreCompiled(&cache, path, Later()));
        // Shows the entry was usable beforehand, so the miss below comes from the touch alone.
        EXPECT_TRUE(Found(&cache, path));
        site.WaitForNextTick(site.Path(name));
        utimensat(AT_FDCWD, site.Path(name).c_str(), nullptr, 0);
        EXPECT_FALSE(Found(&cache, path));
    }
}

TEST(StylesheetCache, RecentChangesAreNotKept)
{
    ScopedErrors errors;
    Site site;
    std::string path = site.Write("style.xsl", kStyle);
    CStylesheetCache cache;
    // The start is the current time, right after the write, whereas Later() would put it ten
    // seconds on; that margin alone decides whether Store accepts.
    EXPECT_FALSE(StoreCompiled(&cache, path, time(nullptr)));
    EXPECT_FALSE(Found(&cache, path));
}

TEST(StylesheetCache, AStylesheetWithoutAFileIsNotKept)
{
    ScopedErrors errors;
    // The null URL leaves the document without a file to watch, and the size leaves out the
    // terminating zero of the array.
    xmlDocPtr document = xmlReadMemory(kStyle, sizeof kStyle - 1, nullptr, nullptr, 0);
    xsltStylesheetPtr stylesheet = xsltParseStylesheetDoc(document);
    ASSERT_NE(stylesheet, nullptr);
    CStylesheetCache cache;
    EXPECT_EQ(cache.Store(X("/memory.xsl"), stylesheet, Later()), nullptr);
    xsltFreeStylesheet(stylesheet);
}

// An entry that a request still uses stays valid when the cache lets it go,
// whether it was replaced, found stale or pushed out.
TEST(StylesheetCache, EntriesInUseOutliveTheirPlace)
{
    ScopedErrors errors;
    Site site;
    std::string path = site.Write("style.xsl", kStyle);
    CStylesheetCache cache;
    ASSERT_TRUE(StoreCompiled(&cache, path, Later()));
    CCompiledStylesheet* held = cache.Find(X(path.c_str()));
    ASSERT_NE(held, nullptr);
    ASSERT_TRUE(StoreCompiled(&cache, path, Later()));
    CCompiledStylesheet* replacement = cache.Find(X(path.c_str()));
    // held is still referenced, so its address cannot have been reused, and a different pointer
    // proves a new object.
    EXPECT_NE(replacement, held);
    EXPECT_STREQ(reinterpret_cast<const char*>(held->Get()->doc->URL), path.c_str());
    replacement->Release();
    site.WaitForNextTick(path);
    Touch(&site, path);
    // This lookup finds the touched file and drops the replacement; held must stay readable
    // afterwards.
    EXPECT_FALSE(Found(&cache, path));
    EXPECT_STREQ(reinterpret_cast<const char*>(held->Path()), path.c_str());
    held->Release();
}

TEST(StylesheetCache, TheLeastRecentlyUsedEntryMakesRoom)
{
    ScopedErrors errors;
    Site site;
    std::vector<std::string> paths;
    // Runs up to and including kCapacity, giving one file more than the cache holds.
    for (int i = 0; i <= CStylesheetCache::kCapacity; i++)
        paths.push_back(site.Write("style" + std::to_string(i) + ".xsl", kStyle));
    CStylesheetCache cache;
    const size_t capacity = CStylesheetCache::kCapacity;
    for (size_t i = 0; i < capacity; i++)
        ASSERT_TRUE(StoreCompiled(&cache, paths[i], Later()));
    // Besides checking the entry, this lookup makes paths[0] the most recently used, which leaves
    // paths[1] as the oldest when the extra stylesheet is stored.
    EXPECT_TRUE(Found(&cache, paths[0]));
    ASSERT_TRUE(StoreCompiled(&cache, paths.back(), Later()));
    EXPECT_TRUE(Found(&cache, paths[0]));
    EXPECT_FALSE(Found(&cache, paths[1]));
    for (size_t i = 2; i <= capacity; i++)
        EXPECT_TRUE(Found(&cache, paths[i])) << paths[i];
}

}  // namespace
