// Document root, page directories, href resolution and yes/no values.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "CConfig.h"
#include "CDocument.h"
#include "TestSupport.h"

namespace {

TEST(DirectoryOf, KeepsTheLastSeparatorOfEitherKind)
{
    struct Row {
        const char* path;
        const char* directory;
    } rows[] = {
        {"/srv/site/docs/page.xml", "/srv/site/docs/"},
        {"C:\\site\\pages/a.xml", "C:\\site\\pages/"},
        {"C:\\site\\a.xml", "C:\\site\\"},
        {"a.xml", "./"},
        {"/page.xml", "./"},
        {"", "./"},
        {"dir/", "dir/"},
    };
    for (const Row& row : rows) {
        xmlChar* directory = DirectoryOf(X(row.path));
        EXPECT_EQ(S(directory), row.directory) << row.path;
        xmlFree(directory);
    }
    xmlChar* none = DirectoryOf(nullptr);
    EXPECT_EQ(S(none), "./");
    xmlFree(none);
}

TEST(ParseFlag, RecognisesOnlyTheExactWords)
{
    struct Row {
        const char* value;
        bool whenFalse;
        bool whenTrue;
    } rows[] = {
        {"YES", true, true},   {"True", true, true},   {"1", true, true},
        {"No", false, false},  {"FALSE", false, false}, {"0", false, false},
        {"on", false, true},   {"01", false, true},     {" yes", false, true},
        {"", false, true},     {"yes ", false, true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ParseFlag(X(row.value), false), row.whenFalse) << row.value;
        EXPECT_EQ(ParseFlag(X(row.value), true), row.whenTrue) << row.value;
    }
    EXPECT_FALSE(ParseFlag(nullptr, false));
    EXPECT_TRUE(ParseFlag(nullptr, true));
}

struct RootRow {
    const char* documentRoot;
    const char* pathInfo;
    const char* pathTranslated;
    bool created;
    const char* root;
};

void SetOrUnset(const char* name, const char* value)
{
    if (value != nullptr)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

TEST(Config, DocumentRootComesFromTheEnvironment)
{
    RootRow rows[] = {
        {"/srv/site", "/docs/page.xml", "/other/docs/page.xml", true, "/srv/site"},
        {"", nullptr, nullptr, true, ""},
        {nullptr, "/docs/page.xml", "/srv/site/docs/page.xml", true, "/srv/site"},
        {nullptr, "", "/srv/site/page.xml", true, "/srv/site/page.xml"},
        {nullptr, "/much/longer/than/that", "/a", true, nullptr},
        {nullptr, nullptr, "/srv/site/page.xml", false, nullptr},
        {nullptr, "/page.xml", nullptr, false, nullptr},
    };
    for (const RootRow& row : rows) {
        ScopedErrors errors;
        SetOrUnset("DOCUMENT_ROOT", row.documentRoot);
        SetOrUnset("PATH_INFO", row.pathInfo);
        SetOrUnset("PATH_TRANSLATED", row.pathTranslated);
        EXPECT_EQ(CConfig::Create(), row.created);
        EXPECT_EQ(S(CConfig::GetDocumentRoot()), row.root ? row.root : "(null)");
        EXPECT_EQ(errors.Codes(), row.created ? std::vector<int>{} : std::vector<int>{12});
        CConfig::Release();
        EXPECT_EQ(CConfig::GetDocumentRoot(), nullptr);
    }
    unsetenv("DOCUMENT_ROOT");
    unsetenv("PATH_INFO");
    unsetenv("PATH_TRANSLATED");
}

TEST(ResolveHref, JoinsWithoutNormalising)
{
    struct Row {
        const char* root;
        const char* page;
        const char* href;
        const char* resolved;
    } rows[] = {
        {"/srv/site", "/srv/site/docs/page.xml", "../x.xml", "/srv/site/docs/../x.xml"},
        {"/srv/site", "/srv/site/docs/page.xml", "/x.xml", "/srv/site/x.xml"},
        {"/srv/site/", "/srv/site/docs/page.xml", "/x.xml", "/srv/site//x.xml"},
        {"", "/srv/site/docs/page.xml", "/a.xml", "/a.xml"},
        {"/srv/site", "page.xml", "b.xml", "./b.xml"},
        {"/srv/site", "/srv/site/docs/page.xml", "", "/srv/site/docs/"},
        {"/srv/site", "/srv/site/docs/page.xml", "\\x.xml", "/srv/site/docs/\\x.xml"},
    };
    for (const Row& row : rows) {
        ScopedErrors errors;
        setenv("DOCUMENT_ROOT", row.root, 1);
        ASSERT_TRUE(CConfig::Create());
        CDocument document(nullptr, true);
        EXPECT_EQ(document.ResolveHref(X(row.href)), nullptr) << "never loaded";
        document.Load(X(row.page));  // the file need not exist
        xmlChar* resolved = document.ResolveHref(X(row.href));
        EXPECT_EQ(S(resolved), row.resolved) << row.href;
        xmlFree(resolved);
        CConfig::Release();
    }
    unsetenv("DOCUMENT_ROOT");
}

}  // namespace
