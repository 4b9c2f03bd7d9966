// Document root, page directories, href resolution and yes/no values.
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

#include "page/CConfig.h"
#include "page/CDocument.h"
#include "page/CRequestContext.h"
#include "TestSupport.h"

namespace {

TEST(DirectoryOf, KeepsTheLastSeparatorOfEitherKind)
{
    // The result runs up to and including the last slash or backslash, whichever comes later. A
    // separator at the very start does not count, so "/page.xml" gives "./" just as "a.xml" does,
    // and not the file system's root.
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
        // The caller owns the returned string, also when it is the fixed "./", and frees it with
        // xmlFree.
        xmlChar* directory = DirectoryOf(X(row.path));
        EXPECT_EQ(S(directory), row.directory) << row.path;
        xmlFree(directory);
    }
    // A null path is answered like one without a separator.
    xmlChar* none = DirectoryOf(nullptr);
    EXPECT_EQ(S(none), "./");
    xmlFree(none);
}

TEST(ParseFlag, RecognisesOnlyTheExactWords)
{
    // The two columns are the results for a default of false and of true. A recognised word gives
    // the same in both, whatever its letter case; an unrecognised one, such as " yes" with its
    // blank, gives back the default.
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

// The first three members are the request's variables, null for one that is not set. created is
// what Setup must return, and a null root means that no document root may be known afterwards.
struct RootRow {
    const char* documentRoot;
    const char* pathInfo;
    const char* pathTranslated;
    bool created;
    const char* root;
};

// A request's variables, those given as null left out.
class Variables {
public:
    Variables(std::initializer_list<std::pair<const char*, const char*>> pairs)
    {
        for (const auto& pair : pairs) {
            if (pair.second != nullptr)
                settings_.push_back(std::string(pair.first) + "=" + pair.second);
        }
        // The pointers are taken in a second pass, once settings_ has stopped growing. Growth
        // moves the strings, and a short string keeps its characters inside itself, so a pointer
        // taken in the first loop could dangle.
        for (const std::string& setting : settings_)
            pointers_.push_back(setting.c_str());
        // The null pointer ends the list, as in a process environment; readers are given no count.
        pointers_.push_back(nullptr);
    }
    // The array and its texts belong to this object, which must outlive whatever reads them.
    const char* const* Get() const { return pointers_.data(); }

private:
    std::vector<std::string> settings_;
    std::vector<const char*> pointers_;
};

TEST(Config, DocumentRootComesFromTheVariables)
{
    // Without DOCUMENT_ROOT the root is PATH_TRANSLATED with PATH_INFO cut off its end:
    // "/srv/site/docs/page.xml" less "/docs/page.xml" leaves "/srv/site". If nothing is left, or
    // PATH_INFO is the longer one, Setup succeeds without a root.
    RootRow rows[] = {
        {"/srv/site", "/docs/page.xml", "/other/docs/page.xml", true, "/srv/site"},
        // An empty root would be the file system's: none, or the derived one.
        {"", nullptr, nullptr, true, nullptr},
        {"", "/docs/page.xml", "/srv/site/docs/page.xml", true, "/srv/site"},
        {"", "/page.xml", "/page.xml", true, nullptr},
        {nullptr, "/docs/page.xml", "/srv/site/docs/page.xml", true, "/srv/site"},
        {nullptr, "", "/srv/site/page.xml", true, "/srv/site/page.xml"},
        {nullptr, "/much/longer/than/that", "/a", true, nullptr},
        {nullptr, "/srv/site/page.xml", "/srv/site/page.xml", true, nullptr},
        {nullptr, nullptr, "/srv/site/page.xml", false, nullptr},
        {nullptr, "/page.xml", nullptr, false, nullptr},
    };
    for (const RootRow& row : rows) {
        // This stands before Setup, so that it collects what Setup raises, and is made anew for
        // each row, so that no code carries over.
        ScopedErrors errors;
        Variables variables{{"DOCUMENT_ROOT", row.documentRoot},
                            {"PATH_INFO", row.pathInfo},
                            {"PATH_TRANSLATED", row.pathTranslated}};
        CConfig config;
        EXPECT_EQ(config.Setup(CCgiVariables(variables.Get())), row.created);
        EXPECT_EQ(S(config.GetDocumentRoot()), row.root ? row.root : "(null)");
        EXPECT_EQ(errors.Codes(), row.created ? std::vector<EError>{} : std::vector<EError>{kErrNoDocumentRoot});
    }
}

TEST(CgiVariables, FindsWholeNamesOnly)
{
    // PATH occurs twice and the first one counts. The value "/a=b" shows that a setting is split
    // at its first equals sign.
    Variables variables{{"PATH", "/bin"}, {"PATH_INFO", "/a=b"}, {"EMPTY", ""}, {"PATH", "/usr/bin"}};
    CCgiVariables cgi(variables.Get());
    EXPECT_EQ(S(X(cgi.Get("PATH"))), "/bin");
    EXPECT_EQ(S(X(cgi.Get("PATH_INFO"))), "/a=b");
    EXPECT_EQ(S(X(cgi.Get("EMPTY"))), "");
    // PAT and PATH_INF are mere beginnings of names that are set; a comparison that stopped at the
    // end of the wanted name would find them.
    EXPECT_EQ(cgi.Get("PAT"), nullptr);
    EXPECT_EQ(cgi.Get("PATH_INF"), nullptr);
    EXPECT_EQ(CCgiVariables(nullptr).Get("PATH"), nullptr);
}

TEST(ResolveHref, JoinsWithoutNormalising)
{
    // The page's directory and the href are simply put together, so "../" and a doubled slash stay
    // in the result. An href that begins with a slash is put after the document root instead; a
    // backslash has no such meaning.
    struct Row {
        const char* root;
        const char* page;
        const char* href;
        const char* resolved;
        EError error;
    } rows[] = {
        {"/srv/site", "/srv/site/docs/page.xml", "../x.xml", "/srv/site/docs/../x.xml", kErrNone},
        {"/srv/site", "/srv/site/docs/page.xml", "/x.xml", "/srv/site/x.xml", kErrNone},
        {"/srv/site/", "/srv/site/docs/page.xml", "/x.xml", "/srv/site//x.xml", kErrNone},
        // No root: never the file system's root.
        {"", "/srv/site/docs/page.xml", "/etc/hostname", nullptr, kErrNoDocumentRoot},
        {"", "/srv/site/docs/page.xml", "a.xml", "/srv/site/docs/a.xml", kErrNone},
        {"/srv/site", "page.xml", "b.xml", "./b.xml", kErrNone},
        {"/srv/site", "/srv/site/docs/page.xml", "", "/srv/site/docs/", kErrNone},
        {"/srv/site", "/srv/site/docs/page.xml", "\\x.xml", "/srv/site/docs/\\x.xml", kErrNone},
    };
    for (const Row& row : rows) {
        Variables variables{{"DOCUMENT_ROOT", row.root}};
        CRequestContext context(variables.Get(), nullptr, CRequestLimits(), nullptr);
        ASSERT_TRUE(context.Setup());
        CDocument document(&context, true);
        EXPECT_EQ(document.ResolveHref(X(row.href)), nullptr) << "never loaded";
        document.Load(X(row.page));  // the file need not exist
        // The page need not exist, so loading may raise errors of its own. The last entry so far
        // is remembered, and those after it come from ResolveHref.
        const CErrorEntry* last = nullptr;
        for (const CErrorEntry* entry = context.Errors().First(); entry != nullptr; entry = entry->NextEntry())
            last = entry;
        xmlChar* resolved = document.ResolveHref(X(row.href));
        EXPECT_EQ(S(resolved), row.resolved ? row.resolved : "(null)") << row.href;
        std::vector<EError> raised;
        // With no entry before the call, the walk starts at the head of the list.
        for (const CErrorEntry* entry = last != nullptr ? last->NextEntry() : context.Errors().First();
             entry != nullptr; entry = entry->NextEntry())
            raised.push_back(entry->Code());
        EXPECT_EQ(raised, row.error != kErrNone ? std::vector<EError>{row.error} : std::vector<EError>{})
            << row.href;
        xmlFree(resolved);
    }
}

}  // namespace
