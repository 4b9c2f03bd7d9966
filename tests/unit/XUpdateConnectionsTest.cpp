// A command's connections against a store that only records what it is
// asked: which documents are put in place together, which are reverted, and
// that every hold is let go, whatever store stands behind the seam.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "XUpdateTestSupport.h"
#include "base/CParameter.h"
#include "store/CStore.h"
#include "xupdate/CCommandConnections.h"

namespace {

class RecordingDocument : public CStoredDocument {
public:
    explicit RecordingDocument(std::string name)
        : name_(std::move(name)), document_(xmlReadMemory("<r><i/></r>", 11, "recorded", nullptr, 0))
    {
    }
    ~RecordingDocument() override { xmlFreeDoc(document_); }

    xmlDocPtr Document() override { return document_; }
    void Revert() override { reverted = true; }

    const std::string& Name() const { return name_; }

    RecordingDocument(const RecordingDocument&) = delete;
    RecordingDocument& operator=(const RecordingDocument&) = delete;

    int holds = 0;
    bool reverted = false;

private:
    std::string name_;
    xmlDocPtr document_;
};

// Names a document by the last letter of its href, so that "a" and "x/a"
// are two spellings of one document; "missing" cannot be held.
class RecordingStore : public CStore {
public:
    CStoredDocument* Hold(const xmlChar* href) override
    {
        std::string name = reinterpret_cast<const char*>(href);
        if (name == "missing")
            return nullptr;
        std::string key = name.substr(name.size() - 1);
        auto found = documents_.try_emplace(key, key).first;
        found->second.holds++;
        return &found->second;
    }

    void LetGo(CStoredDocument* document) override { static_cast<RecordingDocument*>(document)->holds--; }

    bool PutInPlace(CStoredDocument* const* documents, int count) override
    {
        std::vector<std::string> names;
        for (int i = 0; i < count; i++)
            names.push_back(static_cast<RecordingDocument*>(documents[i])->Name());
        puts.push_back(names);
        return putSucceeds;
    }

    // The documents reverted, and those still held, by name.
    std::vector<std::string> Reverted() const
    {
        std::vector<std::string> names;
        for (const auto& entry : documents_) {
            if (entry.second.reverted)
                names.push_back(entry.first);
        }
        return names;
    }
    std::vector<std::string> StillHeld() const
    {
        std::vector<std::string> names;
        for (const auto& entry : documents_) {
            if (entry.second.holds != 0)
                names.push_back(entry.first);
        }
        return names;
    }

    bool putSucceeds = true;
    std::vector<std::vector<std::string>> puts;

private:
    std::map<std::string, RecordingDocument> documents_;
};

enum Ending { kCommit, kRollback, kDestroy };

struct EndingCase {
    const char* name;
    Ending ending;
    bool putSucceeds;
    bool committed;
    std::vector<std::vector<std::string>> puts;
    std::vector<std::string> reverted;
};

class ConnectionsEndingTest : public XUpdateFixture, public ::testing::WithParamInterface<EndingCase> {};

// "a" is only read from; "b" and "c" are changed, "b" under two spellings.
TEST_P(ConnectionsEndingTest, ChangedDocumentsGoTogetherAndEveryHoldIsLetGo)
{
    const EndingCase& test = GetParam();
    RecordingStore store;
    store.putSucceeds = test.putSucceeds;
    bool committed = false;
    {
        CCommandConnections connections(&store);
        ASSERT_NE(connections.DocumentOf(Xml("a")), nullptr);
        CDocumentEditor* b = connections.EditorForChange(Xml("b"));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(connections.EditorForChange(Xml("x/b")), b);
        ASSERT_NE(connections.EditorForReading(Xml("c")), nullptr);
        ASSERT_NE(connections.EditorForChange(Xml("c")), nullptr);
        EXPECT_EQ(connections.EditorForReading(Xml("a")), connections.EditorForReading(Xml("y/a")));
        if (test.ending == kCommit)
            committed = connections.CommitAll();
        else if (test.ending == kRollback)
            connections.RollbackAll();
        EXPECT_EQ(store.StillHeld().empty(), test.ending != kDestroy);
    }
    EXPECT_EQ(committed, test.committed);
    EXPECT_EQ(store.puts, test.puts);
    EXPECT_EQ(store.Reverted(), test.reverted);
    EXPECT_EQ(store.StillHeld(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Endings, ConnectionsEndingTest,
    ::testing::Values(EndingCase{"Committed", kCommit, true, true, {{"b", "c"}}, {}},
                      EndingCase{"PutFailed", kCommit, false, false, {{"b", "c"}}, {"b", "c"}},
                      EndingCase{"RolledBack", kRollback, true, false, {}, {"b", "c"}},
                      EndingCase{"Destroyed", kDestroy, true, false, {}, {"b", "c"}}),
    [](const ::testing::TestParamInfo<EndingCase>& test) { return test.param.name; });

// A command that only read asks nothing of the store; one whose document
// cannot be held has no connection to end.
TEST_F(XUpdateFixture, ReadingOnlyOrFailedHoldsPutNothingInPlace)
{
    RecordingStore store;
    CCommandConnections connections(&store);
    ASSERT_NE(connections.DocumentOf(Xml("a")), nullptr);
    EXPECT_EQ(connections.EditorForChange(Xml("missing")), nullptr);
    EXPECT_EQ(connections.DocumentOf(Xml("missing")), nullptr);
    EXPECT_TRUE(connections.CommitAll());
    EXPECT_EQ(store.puts, std::vector<std::vector<std::string>>{});
    EXPECT_EQ(store.Reverted(), std::vector<std::string>{});
    EXPECT_EQ(store.StillHeld(), std::vector<std::string>{});
}

// The editor works on the document as the store gave it, with the
// command's variables, the later of two of one name winning.
TEST_F(XUpdateFixture, EditorsChangeTheHeldDocumentWithTheCommandsVariables)
{
    CList variables;
    variables.Append(new CParameter(Xml("name"), Xml("old"), false));
    variables.Append(new CParameter(Xml("name"), Xml("new"), false));
    RecordingStore store;
    CCommandConnections connections(&store);
    connections.BorrowVariables(variables);
    CDocumentEditor* editor = connections.EditorForChange(Xml("a"));
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->Select(Xml("/r/i")));
    ASSERT_TRUE(editor->Rename(Xml("x")));
    bool truth = false;
    ASSERT_TRUE(editor->Test(Xml("/r/x and $name = 'new'"), &truth));
    EXPECT_TRUE(truth);
    xmlDocPtr document = connections.DocumentOf(Xml("a"));
    ASSERT_NE(document, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(xmlDocGetRootElement(document)->children->name), "x");
    EXPECT_TRUE(reporter.Errors().empty());
}

}  // namespace
