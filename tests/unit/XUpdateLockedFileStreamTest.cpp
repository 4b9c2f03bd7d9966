// The locked write-back stream: what it leaves on disk after each way of
// ending, and that the stored file is never lost or half written.
#include <stdio.h>
#include <limits.h>
#include <sys/stat.h>

#include "XUpdateTestSupport.h"

namespace {

const char kStored[] = "<a><b>old</b></a>\n";

class LockedFileStreamTest : public XUpdateFixture {
protected:
    void SetUp() override
    {
        XUpdateFixture::SetUp();
        Write("news.xml", kStored);
    }

    std::string ReadAll(CLockedFileStream& stream)
    {
        std::string content;
        char buffer[7];
        int count;
        while ((count = stream.Read(buffer, sizeof buffer)) > 0)
            content.append(buffer, static_cast<size_t>(count));
        return content;
    }

    void ExpectNothingBeside()
    {
        EXPECT_FALSE(Exists("news.xml.d"));
        EXPECT_FALSE(Exists("news.xml.temp"));
    }

    static std::string Temporary(const CLockedFileStream& stream)
    {
        return reinterpret_cast<const char*>(stream.TemporaryPath());
    }
};

// The new content is written inside the lock, in the holder's own room,
// under a name of its own.
TEST_F(LockedFileStreamTest, OpenHoldsLockAndTemporaryBesideTheWholePath)
{
    CLockedFileStream stream(Xml(PathOf("news.xml")));
    ASSERT_TRUE(stream.Open());
    EXPECT_STREQ(stream.LockPath(), PathOf("news.xml.d").c_str());
    char room[PATH_MAX];
    ASSERT_TRUE(CLockDirectory::RoomOf(PathOf("news.xml.d").c_str(), room, sizeof room));
    EXPECT_EQ(Temporary(stream).rfind(std::string(room) + "/new.", 0), 0u) << Temporary(stream);
    EXPECT_EQ(std::string(room).rfind(PathOf("news.xml.d/held."), 0), 0u) << room;
    struct stat status;
    ASSERT_EQ(stat(PathOf("news.xml.d").c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(Read(Temporary(stream).substr(directory.size() + 1)), "");
    EXPECT_NE(stream.WriteHandle(), nullptr);
    EXPECT_EQ(ReadAll(stream), kStored);
    stream.Close();
    stream.Discard();
}

TEST_F(LockedFileStreamTest, ReplacingThenLettingGoLeavesOnlyTheNewFile)
{
    CLockedFileStream stream(Xml(PathOf("news.xml")));
    ASSERT_TRUE(stream.Open());
    stream.Close();
    fputs("<a>new</a>\n", stream.WriteHandle());
    // Until the rename, readers see the stored content.
    EXPECT_EQ(Read("news.xml"), kStored);
    EXPECT_TRUE(ReplaceAndLetGo(stream));
    EXPECT_EQ(stream.WriteHandle(), nullptr);
    EXPECT_EQ(Read("news.xml"), "<a>new</a>\n");
    ExpectNothingBeside();
}

TEST_F(LockedFileStreamTest, FlushBeforeReplaceIsTheSameReplace)
{
    CLockedFileStream stream(Xml(PathOf("news.xml")));
    ASSERT_TRUE(stream.Open());
    stream.Close();
    fputs("<a>new</a>\n", stream.WriteHandle());
    ASSERT_TRUE(stream.Flush());
    EXPECT_EQ(stream.WriteHandle(), nullptr);
    EXPECT_EQ(Read(Temporary(stream).substr(directory.size() + 1)), "<a>new</a>\n");
    EXPECT_EQ(Read("news.xml"), kStored);
    EXPECT_TRUE(ReplaceAndLetGo(stream));
    EXPECT_EQ(Read("news.xml"), "<a>new</a>\n");
    ExpectNothingBeside();
}

TEST_F(LockedFileStreamTest, DiscardLeavesTheFileByteForByte)
{
    CLockedFileStream stream(Xml(PathOf("news.xml")));
    ASSERT_TRUE(stream.Open());
    stream.Close();
    fputs("<a>new</a>\n", stream.WriteHandle());
    stream.Discard();
    EXPECT_EQ(Read("news.xml"), kStored);
    ExpectNothingBeside();
}

TEST_F(LockedFileStreamTest, FailedRenameKeepsTheStoredFile)
{
    CLockedFileStream stream(Xml(PathOf("news.xml")));
    ASSERT_TRUE(stream.Open());
    stream.Close();
    fputs("<a>new</a>\n", stream.WriteHandle());
    ASSERT_TRUE(stream.Flush());
    // The temporary file vanishes, as when the lock was broken and moved
    // away with it, so the rename has nothing to move.
    ASSERT_EQ(unlink(Temporary(stream).c_str()), 0);
    EXPECT_FALSE(ReplaceAndLetGo(stream));
    EXPECT_EQ(Read("news.xml"), kStored);
    ExpectNothingBeside();
}

TEST_F(LockedFileStreamTest, PresentLockMakesOpenFailWithoutTouchingAnything)
{
    ASSERT_EQ(mkdir(PathOf("news.xml.d").c_str(), 0777), 0);
    ScopedLockWait wait(100);
    CLockedFileStream stream(Xml(PathOf("news.xml")));
    EXPECT_FALSE(stream.Open());
    EXPECT_FALSE(Exists("news.xml.temp"));
    // The lock belongs to someone else: a failed open must not remove it.
    stream.Discard();
    EXPECT_TRUE(Exists("news.xml.d"));
    EXPECT_EQ(Read("news.xml"), kStored);
}

TEST_F(LockedFileStreamTest, SecondStreamOnTheSameFileWaitsForTheFirst)
{
    CLockedFileStream first(Xml(PathOf("news.xml")));
    ASSERT_TRUE(first.Open());
    CLockedFileStream second(Xml(PathOf("news.xml")));
    EXPECT_FALSE(second.Open());
    first.Close();
    first.Discard();
    EXPECT_TRUE(second.Open());
    second.Close();
    second.Discard();
    ExpectNothingBeside();
}

TEST_F(LockedFileStreamTest, MissingFileOpenRemovesWhatItCreated)
{
    CLockedFileStream stream(Xml(PathOf("missing.xml")));
    EXPECT_FALSE(stream.Open());
    EXPECT_FALSE(Exists("missing.xml.d"));
    EXPECT_FALSE(Exists("missing.xml.temp"));
    EXPECT_FALSE(Exists("missing.xml"));
    CLockedFileStream again(Xml(PathOf("missing.xml")));
    EXPECT_FALSE(again.Open());
    EXPECT_FALSE(Exists("missing.xml.d"));
}

// What stands at the name of the temporary file of earlier versions is
// nobody's business of the store any more.
TEST_F(LockedFileStreamTest, UnusableTemporaryPathReleasesTheLock)
{
    ASSERT_EQ(mkdir(PathOf("news.xml.temp").c_str(), 0777), 0);
    Write("news.xml.temp/inside", "x");
    CLockedFileStream stream(Xml(PathOf("news.xml")));
    ASSERT_TRUE(stream.Open());
    stream.Close();
    fputs("<a>new</a>\n", stream.WriteHandle());
    EXPECT_TRUE(ReplaceAndLetGo(stream));
    EXPECT_FALSE(Exists("news.xml.d"));
    EXPECT_EQ(Read("news.xml.temp/inside"), "x");
    EXPECT_EQ(Read("news.xml"), "<a>new</a>\n");
}

TEST_F(LockedFileStreamTest, LeftoverTemporaryIsReplacedNotFollowed)
{
    Write("elsewhere.xml", "untouched");
    ASSERT_EQ(symlink(PathOf("elsewhere.xml").c_str(), PathOf("news.xml.temp").c_str()), 0);
    CLockedFileStream stream(Xml(PathOf("news.xml")));
    ASSERT_TRUE(stream.Open());
    stream.Close();
    fputs("<a>new</a>\n", stream.WriteHandle());
    EXPECT_TRUE(ReplaceAndLetGo(stream));
    struct stat status;
    ASSERT_EQ(lstat(PathOf("news.xml").c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(Read("news.xml"), "<a>new</a>\n");
    EXPECT_EQ(Read("elsewhere.xml"), "untouched");
    EXPECT_FALSE(Exists("news.xml.d"));
    // The link is not the store's: it stays, and so does what it names.
    ASSERT_EQ(lstat(PathOf("news.xml.temp").c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
}

TEST_F(LockedFileStreamTest, StreamWithoutPathNeverLocks)
{
    CLockedFileStream stream(nullptr);
    EXPECT_FALSE(stream.Open());
    EXPECT_FALSE(stream.Replace());
    EXPECT_EQ(stream.LockPath(), nullptr);
}

// What a committer killed before its first rename leaves beside a file: a
// link to the old content and a record that is torn or names other files.
// The next writer removes both and reads the file as it is.
TEST_F(LockedFileStreamTest, RecordFromBeforeAnyRenameIsCleared)
{
    using namespace std::string_literals;
    const std::string records[] = {"", "pelm-commit x", "garbage\n", "pelm-commit h.1\n/a.xml\0/b"s,
                                   "pelm-commit h.1.2.3.4\n/elsewhere/a.xml\0/elsewhere/b.xml\0"s};
    for (const std::string& record : records) {
        Write("news.xml.commit", record);
        ASSERT_EQ(link(PathOf("news.xml").c_str(), PathOf("news.xml.old").c_str()), 0);
        CLockedFileStream stream(Xml(PathOf("news.xml")));
        ASSERT_TRUE(stream.Open()) << record;
        EXPECT_FALSE(Exists("news.xml.commit")) << record;
        EXPECT_FALSE(Exists("news.xml.old")) << record;
        EXPECT_EQ(ReadAll(stream), kStored);
        stream.Close();
        stream.Discard();
        ExpectNothingBeside();
    }
}

}  // namespace

namespace {

// In a long-running process a stream lost without replace or discard must
// not leave its file locked until the process ends.
TEST_F(LockedFileStreamTest, DestroyedStreamDiscards)
{
    {
        CLockedFileStream stream(Xml(PathOf("news.xml")));
        ASSERT_TRUE(stream.Open());
        fputs("<a>new</a>\n", stream.WriteHandle());
        EXPECT_TRUE(Exists("news.xml.d"));
    }
    EXPECT_EQ(Read("news.xml"), kStored);
    ExpectNothingBeside();
}

// Replace keeps the lock, so that a later write of the same request needs
// no new one; Restart gives that write its file.
TEST_F(LockedFileStreamTest, ReplaceKeepsTheLockForTheNextWrite)
{
    CLockedFileStream stream(Xml(PathOf("news.xml")));
    ASSERT_TRUE(stream.Open());
    stream.Close();
    fputs("<a>first</a>\n", stream.WriteHandle());
    ASSERT_TRUE(stream.Replace());
    EXPECT_EQ(Read("news.xml"), "<a>first</a>\n");
    EXPECT_TRUE(Exists("news.xml.d"));
    EXPECT_FALSE(Exists("news.xml.temp"));
    ASSERT_TRUE(stream.Restart());
    fputs("<a>second</a>\n", stream.WriteHandle());
    EXPECT_TRUE(ReplaceAndLetGo(stream));
    EXPECT_EQ(Read("news.xml"), "<a>second</a>\n");
    ExpectNothingBeside();
}

class KeptModeTest : public LockedFileStreamTest, public ::testing::WithParamInterface<mode_t> {};

// The umask would give 0644 (or 0600 under 077) to every replaced file.
TEST_P(KeptModeTest, ReplaceKeepsThePermissionBits)
{
    ASSERT_EQ(chmod(PathOf("news.xml").c_str(), GetParam()), 0);
    mode_t saved = umask(077);
    CLockedFileStream stream(Xml(PathOf("news.xml")));
    bool opened = stream.Open();
    umask(saved);
    ASSERT_TRUE(opened);
    stream.Close();
    fputs("<a>new</a>\n", stream.WriteHandle());
    ASSERT_TRUE(ReplaceAndLetGo(stream));
    struct stat status;
    ASSERT_EQ(stat(PathOf("news.xml").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Modes, KeptModeTest, ::testing::Values(0600, 0640, 0664, 0604, 0666, 02664));

TEST_F(LockedFileStreamTest, ReplaceKeepsOwnerAndGroupWherePermitted)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root may give a file to another owner";
    ASSERT_EQ(chown(PathOf("news.xml").c_str(), 65534, 65534), 0);
    CLockedFileStream stream(Xml(PathOf("news.xml")));
    ASSERT_TRUE(stream.Open());
    stream.Close();
    fputs("<a>new</a>\n", stream.WriteHandle());
    ASSERT_TRUE(ReplaceAndLetGo(stream));
    struct stat status;
    ASSERT_EQ(stat(PathOf("news.xml").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 65534u);
    EXPECT_EQ(status.st_gid, 65534u);
}

}  // namespace
