// Lock directories: the owner record, which locks are broken and which are
// left alone, and that writers racing for one lock, broken or not, never
// hold it together.
#include <dirent.h>
#include <errno.h>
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

#include "MkdirFaults.h"
#include "XUpdateTestSupport.h"
#include "store/CLockDirectory.h"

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

// " <pid namespace> <boot id>" of this process, as owner records end.
std::string Identity()
{
    char link[64] = "";
    ssize_t length = readlink("/proc/self/ns/pid", link, sizeof link - 1);
    std::string ns = length > 0 ? std::string(link, static_cast<size_t>(length)) : "";
    std::ifstream boot("/proc/sys/kernel/random/boot_id");
    std::string id;
    std::getline(boot, id);
    return " " + ns.substr(5, ns.size() - 6) + " " + id;
}

// An owner record of this host, pid namespace and boot.
std::string Record(const std::string& pid, const std::string& start)
{
    return HostName() + " " + pid + " " + start + Identity() + "\n";
}

std::string Record(pid_t pid, const std::string& start)
{
    return Record(std::to_string(pid), start);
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
    // Scratch names of this host and pid namespace, up to the process id.
    static std::string ScratchPrefix()
    {
        std::string identity = Identity();
        return "news.xml.d." + HostName() + "." + identity.substr(1, identity.rfind(' ') - 1) + ".";
    }

    std::string Lock() const { return PathOf("news.xml.d"); }

    // A lock directory as some other writer left it.
    void PlaceLock(const std::string& record)
    {
        ASSERT_EQ(mkdir(Lock().c_str(), 0777), 0);
        if (!record.empty())
            Write("news.xml.d/owner", record);
    }

    // The lock directory made seconds ago; its record, if any, renewed
    // since.
    void Age(int seconds) { AgePath(Lock(), seconds); }

    // Made seconds ago and not renewed since: the record's time is the
    // lock's last renewal.
    void AgeUnrenewed(int seconds)
    {
        AgePath(Lock(), seconds);
        if (Exists("news.xml.d/owner"))
            AgePath(PathOf("news.xml.d/owner"), seconds);
    }

    static void AgePath(const std::string& path, int seconds)
    {
        struct timeval times[2];
        gettimeofday(&times[0], nullptr);
        times[0].tv_sec -= seconds;
        times[1] = times[0];
        ASSERT_EQ(utimes(path.c_str(), times), 0);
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
        return Record(getpid(), StartTimeOf(getpid()));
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
    const std::string scratch = ScratchPrefix() + std::to_string(getpid());
    ASSERT_EQ(mkdir(PathOf(scratch).c_str(), 0777), 0);
    Write(scratch + "/owner", Record(getpid(), "1"));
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

// A step that meets another host's rename or removal of the lock halfway
// (the name or its handle missing for a moment) is tried again within the
// wait; a lasting one ends as a lock in use, and other errors at once.
TEST_F(LockDirectoryTest, StepsThatMeetARaceAreTriedAgain)
{
    struct Case {
        const char* name;
        int error;
        int failures;
        bool taken;
        bool busy;
    } cases[] = {
        {"a name missing a moment", ENOENT, 3, true, false},
        {"a stale handle", ESTALE, 3, true, false},
        {"a race that lasts the wait", ESTALE, 1000000, false, true},
        {"no permission", EACCES, 1, false, false},
        {"an input/output error", EIO, 1, false, false},
    };
    ScopedLockWait wait(200);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool busy = !c.busy;
        {
            ScopedMkdirFaults faults(Lock().c_str(), c.error, c.failures);
            EXPECT_EQ(CLockDirectory::Take(Lock().c_str(), &busy), c.taken);
        }
        EXPECT_EQ(busy, c.busy);
        EXPECT_EQ(Exists("news.xml.d"), c.taken);
        if (c.taken) {
            EXPECT_EQ(Read("news.xml.d/owner"), OwnRecord());
            CLockDirectory::Release(Lock().c_str());
        }
        EXPECT_EQ(Entries(), std::set<std::string>{});
    }
}

// What writers killed while building a lock left under their scratch names
// goes with the next lock taken, once those writers are gone; other
// directories stay.
TEST_F(LockDirectoryTest, ScratchOfGoneWritersIsSweptWhenTheLockIsTaken)
{
    const std::string prefix = ScratchPrefix();
    const std::string gone = prefix + std::to_string(GonePid());
    const std::string empty = prefix + std::to_string(GonePid());
    const std::string live = prefix + std::to_string(getppid());
    const std::string elsewhere = "news.xml.d.elsewhere." + HostName() + "." +
                                  std::to_string(GonePid());
    const std::string other = prefix + "1.xml.d";
    // Another pid namespace: its ids mean nothing here.
    const std::string container = "news.xml.d." + HostName() + ".1." + std::to_string(GonePid());
    for (const std::string& name : {gone, empty, live, elsewhere, other, container})
        ASSERT_EQ(mkdir(PathOf(name).c_str(), 0777), 0);
    Write(gone + "/owner", Record(1, "1"));
    ASSERT_TRUE(CLockDirectory::Take(Lock().c_str()));
    EXPECT_EQ(Entries(), (std::set<std::string>{"news.xml.d", live, elsewhere, other, container}));
    CLockDirectory::Release(Lock().c_str());
}

// What an earlier version's release or break, killed halfway, left under
// the name it took locks apart at.
TEST_F(LockDirectoryTest, LockLeftHalfTakenApartIsClearedByTheNextRelease)
{
    ASSERT_EQ(mkdir(PathOf("news.xml.d.gone").c_str(), 0777), 0);
    Write("news.xml.d.gone/owner", Record(GonePid(), "0"));
    ASSERT_TRUE(CLockDirectory::Take(Lock().c_str()));
    CLockDirectory::Release(Lock().c_str());
    EXPECT_EQ(Entries(), std::set<std::string>{});
}

// When an earlier version's ".gone" name is left holding something else,
// the holder still releases its lock: left there, a long-running process
// would keep the file locked until it ends.
TEST_F(LockDirectoryTest, LockThatCannotBeMovedAwayIsStillReleased)
{
    ASSERT_EQ(mkdir(PathOf("news.xml.d.gone").c_str(), 0777), 0);
    Write("news.xml.d.gone/stray", "not a lock's");
    ASSERT_TRUE(CLockDirectory::Take(Lock().c_str()));
    CLockDirectory::Release(Lock().c_str());
    EXPECT_EQ(Entries(), std::set<std::string>{"news.xml.d.gone"});
    EXPECT_TRUE(CLockDirectory::Take(Lock().c_str()));
    CLockDirectory::Release(Lock().c_str());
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
        {"owner exited", Record(GonePid(), "0"), 0},
        {"owner's id now names another process",
         Record(getppid(), std::to_string(std::stoull(StartTimeOf(getppid())) + 1)), 0},
        {"owner in another pid namespace, unchanged for a minute",
         host + " " + std::to_string(getppid()) + " 0 1 " + Identity().substr(Identity().rfind(' ') + 1) + "\n", 60},
        {"owner of an earlier boot, unchanged for a minute",
         host + " " + std::to_string(getppid()) + " 0" + Identity().substr(0, Identity().rfind(' ')) +
             " 00000000-0000-0000-0000-000000000000\n", 60},
        {"record without namespace and boot, unchanged for a minute",
         host + " " + std::to_string(getppid()) + " " + StartTimeOf(getppid()) + "\n", 60},
        {"no record, unchanged for a minute", "", 60},
        {"unreadable record, unchanged for a minute", "garbage", 60},
        // The lease is 30 seconds.
        {"owner on another host, not renewed for a minute", "elsewhere." + Record(GonePid(), "0"), 60},
        {"live owner of this host, not renewed for a minute", Record(getppid(), StartTimeOf(getppid())), 60},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PlaceLock(row.record);
        if (row.age > 0)
            AgeUnrenewed(row.age);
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
    PlaceLock(Record(child, "0"));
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
        {"live owner", Record(parent, StartTimeOf(getppid())), 60},
        {"live owner that recorded no start time", Record(parent, "0"), 60},
        {"owner on another host", "elsewhere." + Record(GonePid(), "0"), 60},
        {"owner on another host, renewed 25 seconds ago", "elsewhere." + Record(GonePid(), "0"), -25},
        // Its id is free here, which says nothing about its own namespace.
        {"fresh lock of another pid namespace",
         host + " " + std::to_string(GonePid()) + " 0 1 " + Identity().substr(Identity().rfind(' ') + 1) + "\n", 0},
        {"fresh lock of an earlier boot",
         host + " " + std::to_string(GonePid()) + " 0" + Identity().substr(0, Identity().rfind(' ')) +
             " 00000000-0000-0000-0000-000000000000\n", 0},
        {"fresh record without namespace and boot", host + " " + std::to_string(GonePid()) + " 0\n", 0},
        {"fresh lock without a record", "", 0},
        {"fresh lock with an unreadable record", "garbage", 0},
    };
    // Whether a lock is in use does not depend on how long Take waits.
    ScopedLockWait wait(100);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PlaceLock(row.record);
        if (row.age > 0)
            Age(row.age);
        if (row.age < 0)
            AgeUnrenewed(-row.age);
        EXPECT_FALSE(CLockDirectory::Take(Lock().c_str()));
        ASSERT_TRUE(Exists("news.xml.d"));
        if (!row.record.empty()) {
            EXPECT_EQ(Read("news.xml.d/owner"), row.record);
        }
        ASSERT_EQ(system(("rm -rf '" + Lock() + "'").c_str()), 0);
    }
}

// A link at any name the lock uses is never followed: what it points to,
// a directory with a file named like the record, stays whole. Links at the
// names the lock is built and taken apart under go themselves.
TEST_F(LockDirectoryTest, LinksAreNeverRemovedThrough)
{
    ASSERT_EQ(mkdir(PathOf("target").c_str(), 0777), 0);
    Write("target/owner", Record(GonePid(), "0"));
    const std::string names[] = {ScratchPrefix() + std::to_string(getpid()), "news.xml.d.gone"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        ASSERT_EQ(symlink(PathOf("target").c_str(), PathOf(name).c_str()), 0);
        ASSERT_TRUE(CLockDirectory::Take(Lock().c_str()));
        CLockDirectory::Release(Lock().c_str());
        EXPECT_TRUE(Exists("target/owner"));
        EXPECT_FALSE(Exists(name));
    }
    // A link in the lock's own place is refused, not broken.
    ASSERT_EQ(symlink(PathOf("target").c_str(), Lock().c_str()), 0);
    Age(60);
    EXPECT_FALSE(CLockDirectory::Take(Lock().c_str()));
    EXPECT_TRUE(Exists("target/owner"));
    EXPECT_TRUE(Exists("news.xml.d"));
}

TEST_F(LockDirectoryTest, LockAnotherBreakerIsAtIsLeftToIt)
{
    PlaceLock(Record(GonePid(), "0"));
    int held = open(Lock().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    EXPECT_FALSE(CLockDirectory::Take(Lock().c_str()));
    EXPECT_TRUE(Exists("news.xml.d/owner"));
    close(held);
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
            PlaceLock(Record(GonePid(), "0"));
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
