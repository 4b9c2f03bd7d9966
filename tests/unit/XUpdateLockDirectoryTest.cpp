// Lock directories: the owner record, which locks are broken and which are
// left alone, and that writers racing for one lock, broken or not, never
// hold it together.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>

#include "XUpdateTestSupport.h"
#include "xupdate/CLockDirectory.h"

namespace {

std::string HostName()
{
    char host[256];
    EXPECT_EQ(gethostname(host, sizeof host), 0);
    host[sizeof host - 1] = '\0';
    return host;
}

// The start time field of /proc/<pid>/stat.
std::string StartTimeOf(pid_t pid)
{
    std::ifstream input("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(input, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int number = 3; number <= 22; number++)
        fields >> field;
    return field;
}

// A process that has exited and been reaped: its id names no process.
pid_t GonePid()
{
    pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

class LockDirectoryTest : public XUpdateFixture {
protected:
    std::string Lock() const { return PathOf("news.xml.d"); }

    // A lock directory as some other writer left it.
    void PlaceLock(const std::string& record)
    {
        ASSERT_EQ(mkdir(Lock().c_str(), 0777), 0);
        if (!record.empty())
            Write("news.xml.d/owner", record);
    }

    void Age(int seconds)
    {
        struct timeval times[2];
        gettimeofday(&times[0], nullptr);
        times[0].tv_sec -= seconds;
        times[1] = times[0];
        ASSERT_EQ(utimes(Lock().c_str(), times), 0);
    }

    std::set<std::string> Entries() const
    {
        std::set<std::string> names;
        DIR* listing = opendir(directory.c_str());
        for (struct dirent* entry; listing != nullptr && (entry = readdir(listing)) != nullptr;)
            names.insert(entry->d_name);
        if (listing != nullptr)
            closedir(listing);
        names.erase(".");
        names.erase("..");
        return names;
    }

    std::string OwnRecord() const
    {
        return HostName() + " " + std::to_string(getpid()) + " " + StartTimeOf(getpid()) + "\n";
    }
};

TEST_F(LockDirectoryTest, TakeRecordsTheOwnerAndReleaseRemovesAll)
{
    ASSERT_TRUE(CLockDirectory::Take(Lock().c_str()));
    EXPECT_EQ(Read("news.xml.d/owner"), OwnRecord());
    EXPECT_EQ(Entries(), std::set<std::string>{"news.xml.d"});
    CLockDirectory::Release(Lock().c_str());
    EXPECT_EQ(Entries(), std::set<std::string>{});
}

// What a process with this id left when it was killed while building or
// taking apart a lock.
TEST_F(LockDirectoryTest, LeftoverScratchOfThisProcessIdIsCleared)
{
    const std::string scratch = "news.xml.d." + HostName() + "." + std::to_string(getpid());
    ASSERT_EQ(mkdir(PathOf(scratch).c_str(), 0777), 0);
    Write(scratch + "/owner", HostName() + " " + std::to_string(getpid()) + " 1\n");
    ASSERT_TRUE(CLockDirectory::Take(Lock().c_str()));
    EXPECT_EQ(Entries(), std::set<std::string>{"news.xml.d"});
    CLockDirectory::Release(Lock().c_str());
    EXPECT_EQ(Entries(), std::set<std::string>{});
}

TEST_F(LockDirectoryTest, LockHeldByThisProcessFailsAndStays)
{
    ASSERT_TRUE(CLockDirectory::Take(Lock().c_str()));
    EXPECT_FALSE(CLockDirectory::Take(Lock().c_str()));
    EXPECT_EQ(Read("news.xml.d/owner"), OwnRecord());
    CLockDirectory::Release(Lock().c_str());
}

TEST_F(LockDirectoryTest, DirectoryThatCannotBeCreatedFails)
{
    EXPECT_FALSE(CLockDirectory::Take(PathOf("missing/news.xml.d").c_str()));
    EXPECT_FALSE(Exists("missing"));
}

// What writers killed while building a lock left under their scratch names
// goes with the next lock taken, once those writers are gone; other
// directories stay.
TEST_F(LockDirectoryTest, ScratchOfGoneWritersIsSweptWhenTheLockIsTaken)
{
    const std::string prefix = "news.xml.d." + HostName() + ".";
    const std::string gone = prefix + std::to_string(GonePid());
    const std::string empty = prefix + std::to_string(GonePid());
    const std::string live = prefix + std::to_string(getppid());
    const std::string elsewhere = "news.xml.d.elsewhere." + HostName() + "." + std::to_string(GonePid());
    const std::string other = "news.xml.d." + HostName() + ".1.xml.d";
    for (const std::string& name : {gone, empty, live, elsewhere, other})
        ASSERT_EQ(mkdir(PathOf(name).c_str(), 0777), 0);
    Write(gone + "/owner", HostName() + " 1 1\n");
    ASSERT_TRUE(CLockDirectory::Take(Lock().c_str()));
    EXPECT_EQ(Entries(), (std::set<std::string>{"news.xml.d", live, elsewhere, other}));
    CLockDirectory::Release(Lock().c_str());
}

// What a release or a break killed halfway left under the name locks are
// taken apart at.
TEST_F(LockDirectoryTest, LockLeftHalfTakenApartIsClearedByTheNextRelease)
{
    ASSERT_EQ(mkdir(PathOf("news.xml.d.gone").c_str(), 0777), 0);
    Write("news.xml.d.gone/owner", HostName() + " " + std::to_string(GonePid()) + " 0\n");
    ASSERT_TRUE(CLockDirectory::Take(Lock().c_str()));
    CLockDirectory::Release(Lock().c_str());
    EXPECT_EQ(Entries(), std::set<std::string>{});
}

// Locks whose owner is certainly gone are broken and taken over.
TEST_F(LockDirectoryTest, AbandonedLocksAreBroken)
{
    const std::string host = HostName();
    struct Row {
        const char* name;
        std::string record;
        int age;
    } rows[] = {
        {"owner exited", host + " " + std::to_string(GonePid()) + " 0\n", 0},
        {"owner's id now names another process",
         host + " " + std::to_string(getppid()) + " " + std::to_string(std::stoull(StartTimeOf(getppid())) + 1) + "\n",
         0},
        {"no record, unchanged for a minute", "", 60},
        {"unreadable record, unchanged for a minute", "garbage", 60},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PlaceLock(row.record);
        if (row.age > 0)
            Age(row.age);
        ASSERT_TRUE(CLockDirectory::Take(Lock().c_str()));
        EXPECT_EQ(Read("news.xml.d/owner"), OwnRecord());
        CLockDirectory::Release(Lock().c_str());
        EXPECT_FALSE(Exists("news.xml.d"));
    }
}

TEST_F(LockDirectoryTest, ZombieOwnerIsGone)
{
    pid_t child = fork();
    if (child == 0)
        _exit(0);
    // Not reaped until the end: the id still names a zombie.
    PlaceLock(HostName() + " " + std::to_string(child) + " 0\n");
    bool taken = CLockDirectory::Take(Lock().c_str());
    waitpid(child, nullptr, 0);
    ASSERT_TRUE(taken);
    EXPECT_EQ(Read("news.xml.d/owner"), OwnRecord());
    CLockDirectory::Release(Lock().c_str());
}

// Locks that may be in use are waited for, then left exactly as they were.
TEST_F(LockDirectoryTest, LocksInUseAreNeverBroken)
{
    const std::string host = HostName();
    const std::string parent = std::to_string(getppid());
    struct Row {
        const char* name;
        std::string record;
        int age;
    } rows[] = {
        {"live owner", host + " " + parent + " " + StartTimeOf(getppid()) + "\n", 60},
        {"live owner that recorded no start time", host + " " + parent + " 0\n", 60},
        {"owner on another host", "elsewhere." + host + " " + std::to_string(GonePid()) + " 0\n", 60},
        {"fresh lock without a record", "", 0},
        {"fresh lock with an unreadable record", "garbage", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PlaceLock(row.record);
        if (row.age > 0)
            Age(row.age);
        EXPECT_FALSE(CLockDirectory::Take(Lock().c_str()));
        ASSERT_TRUE(Exists("news.xml.d"));
        if (!row.record.empty()) {
            EXPECT_EQ(Read("news.xml.d/owner"), row.record);
        }
        ASSERT_EQ(system(("rm -rf '" + Lock() + "'").c_str()), 0);
    }
}

TEST_F(LockDirectoryTest, LockAnotherBreakerIsAtIsLeftToIt)
{
    PlaceLock(HostName() + " " + std::to_string(GonePid()) + " 0\n");
    int directory = open(Lock().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(directory, 0);
    ASSERT_EQ(flock(directory, LOCK_EX), 0);
    EXPECT_FALSE(CLockDirectory::Take(Lock().c_str()));
    EXPECT_TRUE(Exists("news.xml.d/owner"));
    close(directory);
    EXPECT_TRUE(CLockDirectory::Take(Lock().c_str()));
    CLockDirectory::Release(Lock().c_str());
}

// Writers started together, again and again, each finding an abandoned lock
// or a free one: a holder marks its hold with a file only it may create, so
// two holders at once fail the child that came second.
TEST_F(LockDirectoryTest, RacingWritersAndBreakersNeverHoldTogether)
{
    const int kWriters = 8;
    const int kRounds = 40;
    const std::string marker = PathOf("holder");
    for (int round = 0; round < kRounds; round++) {
        if (round % 2 == 0)
            PlaceLock(HostName() + " " + std::to_string(GonePid()) + " 0\n");
        int gate[2];
        ASSERT_EQ(pipe(gate), 0);
        pid_t children[kWriters];
        for (int& child : children) {
            child = fork();
            if (child != 0)
                continue;
            close(gate[1]);
            char start;
            if (read(gate[0], &start, 1) != 0)
                _exit(3);
            if (!CLockDirectory::Take(Lock().c_str()))
                _exit(2);
            int hold = open(marker.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
            if (hold < 0)
                _exit(1);
            close(hold);
            usleep(2000);
            unlink(marker.c_str());
            CLockDirectory::Release(Lock().c_str());
            _exit(0);
        }
        close(gate[0]);
        close(gate[1]);
        // Every child is reaped before anything is asserted, so that none
        // outlives a failed round.
        int statuses[kWriters];
        for (int i = 0; i < kWriters; i++) {
            statuses[i] = -1;
            waitpid(children[i], &statuses[i], 0);
        }
        for (int status : statuses) {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0) << "round " << round << " (1: two holders, 2: lock not taken)";
        }
        ASSERT_FALSE(Exists("news.xml.d"));
    }
}

}  // namespace
