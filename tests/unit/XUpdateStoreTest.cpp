// A command's connections to the file store, on real files: one connection
// per stored file, the command's variables on every editor, and the
// two-phase commit in which no file is renamed until every file was saved.
#include <signal.h>
#include <sys/resource.h>

#include "base/CParameter.h"
#include "XUpdateTestSupport.h"
#include "store/CFileStore.h"
#include "xupdate/CCommandConnections.h"

namespace {

const char kSmall[] = "<r><i n=\"1\">one</i><i n=\"2\">two</i></r>\n";

class StoreTest : public XUpdateFixture {
protected:
    void SetUp() override
    {
        XUpdateFixture::SetUp();
        for (const char* name : {"a.xml", "b.xml", "c.xml"})
            Write(name, kSmall);
        content = xmlReadMemory("<x>new</x>", 10, "content", nullptr, 0);
        ASSERT_NE(content, nullptr);
    }

    void TearDown() override
    {
        xmlFreeDoc(content);
        XUpdateFixture::TearDown();
    }

    // Opens the file and replaces the text of its first item in memory.
    void Change(CCommandConnections& connections, const std::string& name)
    {
        CDocumentEditor* editor = connections.EditorForChange(Xml(PathOf(name)));
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(editor->Select(Xml("/r/i[1]")));
        ASSERT_TRUE(editor->Update(content));
    }

    void ExpectNothingBeside(const std::string& name)
    {
        for (const char* suffix : {".d", ".temp", ".old", ".commit"})
            EXPECT_FALSE(Exists(name + suffix)) << name << suffix;
    }

    xmlDocPtr content = nullptr;
    // Declared before every test's connections, so that it outlives them.
    CFileStore store;
};

const char kChanged[] = "<?xml version=\"1.0\"?>\n<r>\n  <i n=\"1\">new</i>\n  <i n=\"2\">two</i>\n</r>\n";

TEST_F(StoreTest, CommitAllReplacesEveryFile)
{
    CCommandConnections connections(&store);
    for (const char* name : {"a.xml", "b.xml", "c.xml"})
        Change(connections, name);
    EXPECT_TRUE(connections.CommitAll());
    for (const char* name : {"a.xml", "b.xml", "c.xml"}) {
        EXPECT_EQ(Read(name), kChanged) << name;
        ExpectNothingBeside(name);
    }
    EXPECT_TRUE(reporter.Codes().empty());
}

// A file bigger than the process may write makes its save fail, as a full
// disk would.
TEST_F(StoreTest, FailedSaveWritesNoFileAtAll)
{
    std::string big = "<r><i n=\"1\">one</i>";
    while (big.size() < 256 * 1024)
        big += "<i n=\"2\">two two two two two two two two two two two two two two two</i>";
    big += "</r>\n";
    Write("b.xml", big);
    CCommandConnections connections(&store);
    for (const char* name : {"a.xml", "b.xml", "c.xml"})
        Change(connections, name);

    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit limit = saved;
    limit.rlim_cur = 64 * 1024;
    void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    bool committed = connections.CommitAll();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);

    EXPECT_FALSE(committed);
    EXPECT_EQ(reporter.Codes(), std::vector<EError>{kErrSaveFailed});
    EXPECT_EQ(Read("a.xml"), kSmall);
    EXPECT_EQ(Read("b.xml"), big);
    EXPECT_EQ(Read("c.xml"), kSmall);
    for (const char* name : {"a.xml", "b.xml", "c.xml"})
        ExpectNothingBeside(name);
}

// Something put in the place of a stored file while the command held it
// makes that file's commit fail; the files before it are not changed either.
TEST_F(StoreTest, FileReplacedMeanwhileChangesNoFile)
{
    CCommandConnections connections(&store);
    for (const char* name : {"a.xml", "b.xml", "c.xml"})
        Change(connections, name);
    ASSERT_EQ(unlink(PathOf("b.xml").c_str()), 0);
    ASSERT_EQ(mkdir(PathOf("b.xml").c_str(), 0777), 0);
    Write("b.xml/keep", "x");

    EXPECT_FALSE(connections.CommitAll());
    EXPECT_EQ(reporter.Codes(), std::vector<EError>{kErrSaveFailed});
    EXPECT_EQ(Read("a.xml"), kSmall);
    EXPECT_EQ(Read("b.xml/keep"), "x");
    EXPECT_EQ(Read("c.xml"), kSmall);
    for (const char* name : {"a.xml", "b.xml", "c.xml"})
        ExpectNothingBeside(name);
}

TEST_F(StoreTest, RollbackAllLeavesEveryFileAsItWas)
{
    CCommandConnections connections(&store);
    for (const char* name : {"a.xml", "b.xml"})
        Change(connections, name);
    connections.RollbackAll();
    for (const char* name : {"a.xml", "b.xml"}) {
        EXPECT_EQ(Read(name), kSmall);
        ExpectNothingBeside(name);
    }
}

TEST_F(StoreTest, DestroyingTheManagerRollsBack)
{
    {
        CCommandConnections connections(&store);
        Change(connections, "a.xml");
    }
    EXPECT_EQ(Read("a.xml"), kSmall);
    ExpectNothingBeside("a.xml");
}

TEST_F(StoreTest, SameHrefSharesOneConnectionAndOneLock)
{
    CCommandConnections connections(&store);
    CDocumentEditor* first = connections.EditorForChange(Xml(PathOf("a.xml")));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(connections.EditorForChange(Xml(PathOf("a.xml"))), first);
    // Another spelling of the same file, or a link to it, is the same file.
    EXPECT_EQ(connections.EditorForChange(Xml(directory + "/./a.xml")), first);
    ASSERT_EQ(symlink("a.xml", PathOf("link.xml").c_str()), 0);
    EXPECT_EQ(connections.EditorForChange(Xml(PathOf("link.xml"))), first);
    EXPECT_TRUE(reporter.Errors().empty());
    connections.RollbackAll();
    ExpectNothingBeside("a.xml");
}

TEST_F(StoreTest, ConnectionsSeeTheVariablesLaterOnesWinning)
{
    CList variables;
    variables.Append(new CParameter(Xml("n"), Xml("1"), false));
    variables.Append(new CParameter(Xml("n"), Xml("2"), false));
    CCommandConnections connections(&store);
    connections.BorrowVariables(variables);
    CDocumentEditor* editor = connections.EditorForChange(Xml(PathOf("a.xml")));
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->Select(Xml("/r/i[@n = $n]")));
    ASSERT_TRUE(editor->Update(content));
    EXPECT_TRUE(connections.CommitAll());
    EXPECT_EQ(Read("a.xml"), "<?xml version=\"1.0\"?>\n<r>\n  <i n=\"1\">one</i>\n  <i n=\"2\">new</i>\n</r>\n");
}

// A document that the node operations could never make, but that would be
// written all the same: the last check keeps it from replacing the file.
TEST_F(StoreTest, DocumentThatWouldNotReadBackIsNeverRenamedIntoPlace)
{
    Write("a.xml", "<r xmlns=\"urn:a\"><i/></r>\n");
    CCommandConnections connections(&store);
    ASSERT_NE(connections.EditorForChange(Xml(PathOf("a.xml"))), nullptr);
    xmlNodePtr root = xmlDocGetRootElement(connections.DocumentOf(Xml(PathOf("a.xml"))));
    ASSERT_NE(xmlNewNsProp(root, nullptr, Xml("xmlns"), Xml("urn:b")), nullptr);
    EXPECT_FALSE(connections.CommitAll());
    EXPECT_EQ(reporter.Codes(), std::vector<EError>{kErrSaveFailed});
    EXPECT_EQ(Read("a.xml"), "<r xmlns=\"urn:a\"><i/></r>\n");
    ExpectNothingBeside("a.xml");
}

// Two commands of one request: the file is locked and parsed once, the
// second sees what the first committed, and the lock goes with the last.
TEST_F(StoreTest, CommandsOfOneRequestShareTheFileAndItsLock)
{
    // The commands of one request share its chain of held files.
    CListItem* held = nullptr;
    CFileStore firstStore(&held);
    CFileStore secondStore(&held);
    CCommandConnections first(&firstStore);
    CCommandConnections second(&secondStore);
    xmlDocPtr read = second.DocumentOf(Xml(PathOf("a.xml")));
    ASSERT_NE(read, nullptr);
    Change(first, "a.xml");
    EXPECT_EQ(first.DocumentOf(Xml(PathOf("a.xml"))), read);
    EXPECT_TRUE(first.CommitAll());
    EXPECT_EQ(Read("a.xml"), kChanged);
    EXPECT_TRUE(Exists("a.xml.d"));
    CDocumentEditor* writer = second.EditorForChange(Xml(PathOf("a.xml")));
    ASSERT_NE(writer, nullptr);
    ASSERT_TRUE(writer->Select(Xml("/r/i[1][. = 'new']")));
    ASSERT_TRUE(writer->Remove());
    EXPECT_TRUE(second.CommitAll());
    EXPECT_EQ(Read("a.xml"), "<?xml version=\"1.0\"?>\n<r>\n  <i n=\"2\">two</i>\n</r>\n");
    ExpectNothingBeside("a.xml");
    EXPECT_TRUE(reporter.Codes().empty());
}

// A command that fails takes its changes back from the shared document: a
// later command of the request sees the file as stored.
TEST_F(StoreTest, RolledBackChangesVanishFromTheSharedDocument)
{
    CListItem* held = nullptr;
    CFileStore laterStore(&held);
    CCommandConnections later(&laterStore);
    ASSERT_NE(later.DocumentOf(Xml(PathOf("a.xml"))), nullptr);
    {
        CFileStore failingStore(&held);
        CCommandConnections failing(&failingStore);
        Change(failing, "a.xml");
        failing.RollbackAll();
    }
    EXPECT_TRUE(Exists("a.xml.d"));
    CDocumentEditor* editor = later.EditorForChange(Xml(PathOf("a.xml")));
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->Select(Xml("/r/i[1][. = 'one']")));
    ASSERT_TRUE(editor->Remove());
    EXPECT_TRUE(later.CommitAll());
    EXPECT_EQ(Read("a.xml"), "<?xml version=\"1.0\"?>\n<r>\n  <i n=\"2\">two</i>\n</r>\n");
    ExpectNothingBeside("a.xml");
}

// A file only read from is let go without being written.
TEST_F(StoreTest, FileOnlyReadIsNeverWritten)
{
    CCommandConnections connections(&store);
    ASSERT_NE(connections.DocumentOf(Xml(PathOf("a.xml"))), nullptr);
    Change(connections, "b.xml");
    EXPECT_TRUE(connections.CommitAll());
    EXPECT_EQ(Read("a.xml"), kSmall);
    EXPECT_EQ(Read("b.xml"), kChanged);
    ExpectNothingBeside("a.xml");
    ExpectNothingBeside("b.xml");
}

// The log must tell a file the web server may not read from a missing one.
TEST_F(StoreTest, UnreadableFileNamesTheCause)
{
    // Root reads every file: as root the test runs as nobody, in a
    // directory that nobody may write to, as a web server's user would.
    struct Nobody {
        bool active = geteuid() == 0 && seteuid(65534) == 0;
        ~Nobody()
        {
            if (active && seteuid(0) != 0)
                abort();
        }
    };
    if (geteuid() == 0) {
        ASSERT_EQ(chmod(directory.c_str(), 0777), 0);
    }
    ASSERT_EQ(chmod(PathOf("a.xml").c_str(), 0), 0);
    {
        Nobody nobody;
        if (getuid() == 0 && !nobody.active)
            GTEST_SKIP() << "root cannot act as nobody here";
        CCommandConnections connections(&store);
        EXPECT_EQ(connections.EditorForChange(Xml(PathOf("a.xml"))), nullptr);
    }
    chmod(PathOf("a.xml").c_str(), 0644);
    EXPECT_EQ(reporter.Codes(), (std::vector<EError>{kErrFileMissing, kNoteStoredFileCause}));
    ASSERT_FALSE(reporter.Errors().empty());
    EXPECT_EQ(reporter.Errors().back().detail, PathOf("a.xml") + ": reading failed: Permission denied");
    ExpectNothingBeside("a.xml");
}

struct BrokenFile {
    const char* name;
    const char* content;  // null: no file at all
    std::vector<EError> codes;
    // Why the file could not be used, after its path.
    const char* cause;
};

class BrokenFileTest : public StoreTest, public ::testing::WithParamInterface<BrokenFile> {};

TEST_P(BrokenFileTest, FailedOpenLeavesNoLockBehind)
{
    const BrokenFile& file = GetParam();
    if (file.content != nullptr)
        Write("broken.xml", file.content);
    {
        CCommandConnections connections(&store);
        EXPECT_EQ(connections.EditorForChange(Xml(PathOf("broken.xml"))), nullptr);
    }
    EXPECT_EQ(reporter.Codes(), file.codes);
    ASSERT_FALSE(reporter.Errors().empty());
    EXPECT_EQ(reporter.Errors().back().detail, PathOf("broken.xml") + ": " + file.cause);
    ExpectNothingBeside("broken.xml");
    if (file.content != nullptr) {
        EXPECT_EQ(Read("broken.xml"), file.content);
    }
    // The next writer is not blocked.
    CCommandConnections connections(&store);
    Write("broken.xml", kSmall);
    EXPECT_NE(connections.EditorForChange(Xml(PathOf("broken.xml"))), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Files, BrokenFileTest,
                         ::testing::Values(
                             BrokenFile{"Missing", nullptr, {kErrFileMissing, kNoteStoredFileCause}, "the file does not exist"},
                             BrokenFile{"Empty", "", {kNoteStoredFileCause}, "the file is empty"},
                             BrokenFile{"Malformed", "<r><i></r>", {kNoteStoredFileCause}, "the file is not well-formed XML"},
                             BrokenFile{"Truncated", "<r", {kNoteStoredFileCause}, "the file is not well-formed XML"}),
                         [](const ::testing::TestParamInfo<BrokenFile>& file) { return file.param.name; });

}  // namespace
