// Leases: a holder that runs keeps its lock however long it holds it, one
// that is stopped past its lease loses it to the next writer and, resumed,
// commits nothing and changes nothing.
//
// Where a test needs time to pass without a renewal, it ages the owner
// record (its modification time is the last renewal) instead of waiting:
// so those tests do not depend on how soon a loaded machine schedules the
// holder, and their waits follow the renewals they see.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "store/CCommitJournal.h"
#include "store/CLockDirectory.h"
#include "store/CStoreSettings.h"
#include "XUpdateTestSupport.h"

// A commit changes the stored files by renames, links and removals. Defined
// here, these take the C library's place in the whole test program: once
// armed, they count the steps that name a file of the stored set (a path
// outside every lock directory), note the first such path of each, and
// stop the process (SIGSTOP) before the chosen step; unarmed they only pass
// the call on.
namespace {

bool g_counting = false;
int g_steps = 0;
int g_stopBefore = 0;
// Per step: its source, and the path of the stored set it names.
std::vector<std::string> g_sources;
std::vector<std::string> g_moved;

bool InStoredSet(const char* path)
{
    return path != nullptr && strstr(path, ".d/") == nullptr;
}

void BeforeStep(const char* from, const char* to)
{
    if (!g_counting || (!InStoredSet(from) && !InStoredSet(to)))
        return;
    g_steps++;
    g_sources.push_back(from);
    g_moved.push_back(InStoredSet(from) ? from : to);
    if (g_steps == g_stopBefore)
        raise(SIGSTOP);
}

void Arm(int stopBefore)
{
    g_counting = true;
    g_steps = 0;
    g_stopBefore = stopBefore;
    g_sources.clear();
    g_moved.clear();
}

// Once a lock directory is chosen, the first step that takes that very
// directory apart (a rename or removal of its name, or a rename or removal
// through a descriptor of it) runs g_interleave first: what other hosts do
// between a breaker's look at a lock and its removal.
std::string g_chosenName;
struct stat g_chosen;
std::function<void()> g_interleave;

void Choose(const std::string& name, std::function<void()> interleave)
{
    g_chosenName = name;
    if (lstat(name.c_str(), &g_chosen) == 0)
        g_interleave = std::move(interleave);
}

void Interleave()
{
    std::function<void()> interleave;
    interleave.swap(g_interleave);
    interleave();
}

void BeforeTakingApart(const char* path, int directory)
{
    if (!g_interleave)
        return;
    struct stat status;
    if (path != nullptr ? g_chosenName == path
                        : fstat(directory, &status) == 0 && status.st_ino == g_chosen.st_ino &&
                              status.st_dev == g_chosen.st_dev)
        Interleave();
}

}  // namespace

extern "C" int rename(const char* from, const char* to) noexcept
{
    static auto real = reinterpret_cast<int (*)(const char*, const char*)>(dlsym(RTLD_NEXT, "rename"));
    BeforeStep(from, to);
    BeforeTakingApart(from, -1);
    return real(from, to);
}

extern "C" int rmdir(const char* path) noexcept
{
    static auto real = reinterpret_cast<int (*)(const char*)>(dlsym(RTLD_NEXT, "rmdir"));
    BeforeTakingApart(path, -1);
    return real(path);
}

extern "C" int renameat(int fromDirectory, const char* from, int toDirectory, const char* to) noexcept
{
    static auto real =
        reinterpret_cast<int (*)(int, const char*, int, const char*)>(dlsym(RTLD_NEXT, "renameat"));
    BeforeTakingApart(nullptr, fromDirectory);
    return real(fromDirectory, from, toDirectory, to);
}

extern "C" int unlinkat(int directory, const char* path, int flags) noexcept
{
    static auto real = reinterpret_cast<int (*)(int, const char*, int)>(dlsym(RTLD_NEXT, "unlinkat"));
    BeforeTakingApart(nullptr, directory);
    return real(directory, path, flags);
}

extern "C" int link(const char* from, const char* to) noexcept
{
    static auto real = reinterpret_cast<int (*)(const char*, const char*)>(dlsym(RTLD_NEXT, "link"));
    BeforeStep(from, to);
    return real(from, to);
}

extern "C" int unlink(const char* path) noexcept
{
    static auto real = reinterpret_cast<int (*)(const char*)>(dlsym(RTLD_NEXT, "unlink"));
    BeforeStep(path, nullptr);
    return real(path);
}

namespace {

class LeaseTest : public XUpdateFixture {
protected:
    void SetUp() override
    {
        XUpdateFixture::SetUp();
        Write("news.xml", "<a>old</a>\n");
    }

    void TearDown() override
    {
        CStoreSettings::Install(CStoreSettings());
        XUpdateFixture::TearDown();
    }

    void UseLease(const char* seconds)
    {
        std::string lease = std::string("PELM_LOCK_LEASE=") + seconds;
        std::string run = "PELM_RUN_DIR=" + PathOf("run");
        const char* variables[] = {lease.c_str(), run.c_str(), nullptr};
        CStoreSettings settings;
        const char* bad = nullptr;
        ASSERT_TRUE(settings.Read(CCgiVariables(variables), &bad));
        CStoreSettings::Install(settings);
    }

    // Opens news.xml for change and writes content, in a child that then
    // tells ready and waits for a byte on go; it commits after that and
    // exits with 0 when the commit failed, 1 when it succeeded. A run
    // directory of its own makes it a writer of another host.
    pid_t StartHolder(const char* content, int* ready, int* go, const char* run = nullptr)
    {
        int toParent[2];
        int toChild[2];
        if (pipe(toParent) != 0 || pipe(toChild) != 0)
            return -1;
        pid_t child = fork();
        if (child == 0) {
            close(toParent[0]);
            close(toChild[1]);
            if (run != nullptr)
                UseRun(run);
            CLockedFileStream stream(Xml(PathOf("news.xml")));
            if (!stream.Open())
                _exit(2);
            stream.Close();
            fputs(content, stream.WriteHandle());
            if (!stream.Flush() || write(toParent[1], "r", 1) != 1)
                _exit(3);
            char byte;
            if (read(toChild[0], &byte, 1) != 1)
                _exit(4);
            _exit(ReplaceAndLetGo(stream) ? 1 : 0);
        }
        close(toParent[1]);
        close(toChild[0]);
        *ready = toParent[0];
        *go = toChild[1];
        char byte;
        return read(*ready, &byte, 1) == 1 ? child : -1;
    }

    // The settings in use, with the run directory (the host's queues) run.
    void UseRun(const char* run) const
    {
        mkdir(PathOf(run).c_str(), 0700);
        std::string runDirectory = "PELM_RUN_DIR=" + PathOf(run);
        const char* variables[] = {runDirectory.c_str(), nullptr};
        CStoreSettings settings = CStoreSettings::Current();
        const char* bad = nullptr;
        if (settings.Read(CCgiVariables(variables), &bad))
            CStoreSettings::Install(settings);
    }

    // Sets the last renewal of news.xml's lock back by seconds, as if its
    // holder had renewed nothing for that long.
    bool AgeRecord(int seconds) const
    {
        struct timespec then[2];
        clock_gettime(CLOCK_REALTIME, &then[0]);
        then[0].tv_sec -= seconds;
        then[1] = then[0];
        return utimensat(AT_FDCWD, PathOf("news.xml.d/owner").c_str(), then, 0) == 0;
    }

    // Ages the record by seconds, then waits for the holder to renew it
    // (a minute at most, for a holder that never does): true when it did.
    bool RenewedAfterAgeing(int seconds) const
    {
        if (!AgeRecord(seconds))
            return false;
        time_t aged = time(nullptr) - 1;
        for (int look = 0; look < 6000; look++) {
            struct stat record;
            if (stat(PathOf("news.xml.d/owner").c_str(), &record) == 0 && record.st_mtime >= aged)
                return true;
            usleep(10000);
        }
        return false;
    }

    static int ExitOf(pid_t child)
    {
        int status = -1;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    bool CommitHere(const char* content)
    {
        CLockedFileStream stream(Xml(PathOf("news.xml")));
        if (!stream.Open())
            return false;
        stream.Close();
        fputs(content, stream.WriteHandle());
        return ReplaceAndLetGo(stream);
    }

    std::set<std::string> Beside() const
    {
        std::set<std::string> names;
        for (const char* name : {"news.xml.d", "news.xml.d.gone", "news.xml.temp", "news.xml.old"}) {
            if (Exists(name))
                names.insert(name);
        }
        return names;
    }
};

TEST_F(LeaseTest, AHolderStoppedPastItsLeaseCommitsNothing)
{
    UseLease("30");
    // The breaker, queued behind the stopped holder on this host, looks at
    // the lock once this wait ran out.
    ScopedLockWait wait(200);
    int ready = -1;
    int go = -1;
    pid_t holder = StartHolder("<a>stale</a>\n", &ready, &go);
    ASSERT_GT(holder, 0);
    ASSERT_EQ(kill(holder, SIGSTOP), 0);
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, WUNTRACED), holder);
    ASSERT_TRUE(WIFSTOPPED(status));
    // Stopped, it renews nothing: two leases pass.
    ASSERT_TRUE(AgeRecord(60));
    EXPECT_TRUE(CommitHere("<a>breaker</a>\n"));
    EXPECT_EQ(Read("news.xml"), "<a>breaker</a>\n");
    ASSERT_EQ(write(go, "g", 1), 1);
    ASSERT_EQ(kill(holder, SIGCONT), 0);
    EXPECT_EQ(ExitOf(holder), 0) << "the stopped holder's commit went through";
    EXPECT_EQ(Read("news.xml"), "<a>breaker</a>\n");
    EXPECT_EQ(Beside(), std::set<std::string>{});
    close(ready);
    close(go);
}

TEST_F(LeaseTest, AHolderThatRunsKeepsItsLockPastTheLease)
{
    // Renewals about every second; each round ages the record past the
    // lease, and the holder's timer must renew it again: three rounds hold
    // the lock for longer than the lease, renewed all the time.
    UseLease("3");
    ScopedLockWait wait(200);
    int ready = -1;
    int go = -1;
    pid_t holder = StartHolder("<a>holder</a>\n", &ready, &go);
    ASSERT_GT(holder, 0);
    for (int round = 0; round < 3; round++)
        ASSERT_TRUE(RenewedAfterAgeing(6)) << "round " << round << ": the holder stopped renewing";
    // Renewed a moment ago: another writer finds the lock in use.
    EXPECT_FALSE(CommitHere("<a>other</a>\n"));
    ASSERT_EQ(write(go, "g", 1), 1);
    EXPECT_EQ(ExitOf(holder), 1);
    EXPECT_EQ(Read("news.xml"), "<a>holder</a>\n");
    EXPECT_EQ(Beside(), std::set<std::string>{});
    close(ready);
    close(go);
}

// A lock directory without a record (a writer killed while it made its
// lock in place, where rename cannot refuse to replace) goes after a lease,
// the setting's and not a fixed time.
TEST_F(LeaseTest, ALockWithoutARecordGoesAfterALease)
{
    struct Case {
        const char* lease;
        int unchangedSeconds;
        bool broken;
    } cases[] = {
        {"2", 5, true},
        {"60", 45, false},
    };
    ScopedLockWait wait(100);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("lease ") + c.lease);
        UseLease(c.lease);
        Write("news.xml", "<a>old</a>\n");
        ASSERT_EQ(mkdir(PathOf("news.xml.d").c_str(), 0777), 0);
        struct timespec then[2];
        clock_gettime(CLOCK_REALTIME, &then[0]);
        then[0].tv_sec -= c.unchangedSeconds;
        then[1] = then[0];
        ASSERT_EQ(utimensat(AT_FDCWD, PathOf("news.xml.d").c_str(), then, 0), 0);
        EXPECT_EQ(CommitHere("<a>next</a>\n"), c.broken);
        EXPECT_EQ(Read("news.xml"), c.broken ? "<a>next</a>\n" : "<a>old</a>\n");
        EXPECT_EQ(Exists("news.xml.d"), !c.broken);
        rmdir(PathOf("news.xml.d").c_str());
    }
}

// A breaker judges an abandoned lock; before it takes it apart, another
// host breaks that lock too (moves it away) and a writer there takes a
// fresh lock under the same name. Whatever the breaker does next must
// leave the fresh lock's holder whole: its commit goes through, and the
// breaker finds the lock busy for as long as that holder keeps it. The
// advisory lock that orders breakers on one host binds nothing across
// hosts on some shared file systems, so the other host's steps are run in
// the breaker's own moment.
TEST_F(LeaseTest, ABreakerNeverTakesApartAFreshLockUnderTheNameItJudged)
{
    struct Case {
        const char* name;
        bool recorded;
    } cases[] = {
        {"lease of another host's lock ran out", true},
        {"lock without a record, unchanged for a lease", false},
    };
    const char* kRoom = "news.xml.d/held.otherhost.1.4242";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseLease("30");
        ScopedLockWait wait(300);
        Write("news.xml", "<a>old</a>\n");
        ASSERT_EQ(mkdir(PathOf("news.xml.d").c_str(), 0777), 0);
        struct timespec then[2];
        clock_gettime(CLOCK_REALTIME, &then[0]);
        then[0].tv_sec -= 60;
        then[1] = then[0];
        if (c.recorded) {
            Write("news.xml.d/owner", "otherhost 4242 0 1 00000000-0000-0000-0000-000000000000\n");
            ASSERT_EQ(mkdir(PathOf(kRoom).c_str(), 0700), 0);
            ASSERT_TRUE(AgeRecord(60));
        }
        ASSERT_EQ(utimensat(AT_FDCWD, PathOf("news.xml.d").c_str(), then, 0), 0);

        int ready = -1;
        int go = -1;
        pid_t holder = -1;
        Choose(PathOf("news.xml.d"), [&] {
            if (rename(PathOf("news.xml.d").c_str(), PathOf("judged").c_str()) == 0)
                holder = StartHolder("<a>fresh</a>\n", &ready, &go, "run-other");
        });
        bool busy = false;
        bool taken = CLockDirectory::Take(PathOf("news.xml.d").c_str(), &busy);
        g_interleave = nullptr;
        if (taken)
            CLockDirectory::Release(PathOf("news.xml.d").c_str());
        ASSERT_GT(holder, 0) << "the breaker never took the judged lock apart";
        EXPECT_FALSE(taken) << "the breaker took the lock while the fresh one's holder held it";
        EXPECT_TRUE(busy);
        ASSERT_EQ(write(go, "g", 1), 1);
        EXPECT_EQ(ExitOf(holder), 1) << "the fresh lock's holder could not commit";
        EXPECT_EQ(Read("news.xml"), "<a>fresh</a>\n");
        // The lock the breaker judged is the one it fenced off, wherever it
        // is now.
        EXPECT_FALSE(Exists("judged/held.otherhost.1.4242"));
        // Released, the lock is the next writer's.
        EXPECT_TRUE(CommitHere("<a>next</a>\n"));
        EXPECT_EQ(Read("news.xml"), "<a>next</a>\n");
        EXPECT_EQ(Beside(), std::set<std::string>{});
        close(ready);
        close(go);
        rmdir(PathOf("judged/held.otherhost.1.4242").c_str());
        unlink(PathOf("judged/owner").c_str());
        rmdir(PathOf("judged").c_str());
    }
}

// A command that changes a.xml and b.xml together, by a holder stopped
// before each step of its commit in turn, past its lease. Another host
// breaks the locks, recovers, and is itself stopped in the middle of its
// own commit, with its old contents and records beside both files. The
// first holder, resumed, must change nothing of that: it stops with error
// 14 when its commit was not decided, or reports it committed when it was
// (only the tidying was left); the second finishes its commit.
class FencedCommitTest : public LeaseTest {
protected:
    void SetUp() override
    {
        LeaseTest::SetUp();
        mkdir(PathOf("run").c_str(), 0700);
        mkdir(PathOf("run-other").c_str(), 0700);
    }

    void Reset()
    {
        Write("a.xml", kOld);
        Write("b.xml", kOld);
    }

    void UseRunDirectory(const char* run)
    {
        std::string lease = "PELM_LOCK_LEASE=1";
        std::string runDirectory = "PELM_RUN_DIR=" + PathOf(run);
        const char* variables[] = {lease.c_str(), runDirectory.c_str(), nullptr};
        CStoreSettings settings;
        const char* bad = nullptr;
        if (settings.Read(CCgiVariables(variables), &bad))
            CStoreSettings::Install(settings);
    }

    static std::string ReadStream(CLockedFileStream& stream)
    {
        std::string content;
        char buffer[64];
        for (int count; (count = stream.Read(buffer, sizeof buffer)) > 0;)
            content.append(buffer, static_cast<size_t>(count));
        return content;
    }

    // Both files opened for change, content written into both, the commit
    // armed to stop before step stopBefore (0: never). What was read of
    // the two files goes to *read. 1: committed; 0: refused, the lock
    // broken (error 14); 2 and up: anything else.
    int CommitBoth(const char* content, int stopBefore, std::string* read)
    {
        CLockedFileStream a(Xml(PathOf("a.xml")));
        CLockedFileStream b(Xml(PathOf("b.xml")));
        if (!a.Open() || !b.Open())
            return 2;
        *read = ReadStream(a) + ReadStream(b);
        a.Close();
        b.Close();
        fputs(content, a.WriteHandle());
        fputs(content, b.WriteHandle());
        if (!a.Flush() || !b.Flush())
            return 3;
        CCommitJournal journal;
        if (!journal.Add(a.TargetPath(), reinterpret_cast<const char*>(a.TemporaryPath())) ||
            !journal.Add(b.TargetPath(), reinterpret_cast<const char*>(b.TemporaryPath())))
            return 4;
        Arm(stopBefore);
        bool committed = journal.Commit();
        g_counting = false;
        if (committed) {
            a.Replaced();
            b.Replaced();
        }
        // As a request that failed does: its locks are released, which
        // must leave another holder's alone.
        a.Discard();
        b.Discard();
        if (committed)
            return 1;
        for (const RaisedError& error : reporter.Errors()) {
            if (error.code == kErrSaveFailed && error.detail.find("the lock was broken") != std::string::npos)
                return 0;
        }
        return 5;
    }

    // A child that runs CommitBoth with the run directory given (another
    // directory: another host) and exits with its result, or 6 when it
    // read other than expected. Returns once the child stopped; -1 when
    // it ended instead (*ended: its exit status).
    pid_t StartStopped(const char* run, const char* content, int stopBefore, const std::string& expected,
                       int* ended)
    {
        pid_t child = fork();
        if (child == 0) {
            UseRunDirectory(run);
            std::string read;
            int result = CommitBoth(content, stopBefore, &read);
            _exit(result == 1 && !expected.empty() && read != expected ? 6 : result);
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, WUNTRACED) != child)
            return -1;
        if (WIFSTOPPED(status))
            return child;
        *ended = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return -1;
    }

    static int Resume(pid_t child)
    {
        kill(child, SIGCONT);
        return ExitOf(child);
    }

    // Every name of the stored set, with its inode and, for files, content.
    std::map<std::string, std::string> Snapshot() const
    {
        std::map<std::string, std::string> seen;
        for (const char* name : {"a.xml", "b.xml", "a.xml.old", "b.xml.old", "a.xml.commit", "b.xml.commit",
                                 "a.xml.d", "b.xml.d", "a.xml.d/owner", "b.xml.d/owner"}) {
            struct stat status;
            if (lstat(PathOf(name).c_str(), &status) != 0)
                continue;
            seen[name] = std::to_string(status.st_ino) + (S_ISREG(status.st_mode) ? ":" + Read(name) : "");
        }
        return seen;
    }

    std::vector<std::string> Leftovers() const
    {
        std::vector<std::string> names;
        for (const std::string& stored : {std::string("a.xml"), std::string("b.xml")}) {
            for (const char* suffix : {".d", ".d.gone", ".old", ".commit", ".temp"}) {
                if (Exists(stored + suffix))
                    names.push_back(stored + suffix);
            }
        }
        return names;
    }

    static constexpr const char* kOld = "<a>old</a>\n";
    static constexpr const char* kStale = "<a>stale</a>\n";
    static constexpr const char* kBreaker = "<a>breaker</a>\n";
};

TEST_F(FencedCommitTest, AHolderResumedAtAnyStepChangesNothingAfterItsLockWasBroken)
{
    ScopedLockWait wait(4000);
    UseRunDirectory("run");
    // A clean commit, to learn its steps.
    Reset();
    std::string read;
    ASSERT_EQ(CommitBoth(kBreaker, 0, &read), 1);
    const std::vector<std::string> steps = g_moved;
    const std::vector<std::string> sources = g_sources;
    int firstContent = 0;
    int decision = 0;
    for (size_t i = 0; i < steps.size(); i++) {
        bool content = sources[i].find("/new.") != std::string::npos;
        if (content && firstContent == 0)
            firstContent = static_cast<int>(i) + 1;
        if (firstContent != 0 && decision == 0 && steps[i] == PathOf("a.xml.commit"))
            decision = static_cast<int>(i) + 1;
    }
    ASSERT_GT(firstContent, 2) << "the old contents and records come first";
    ASSERT_GT(decision, firstContent + 1) << "then both new contents, then the decision";
    ASSERT_GT(static_cast<int>(steps.size()), decision) << "then the tidying";

    for (int step = 1; step <= static_cast<int>(steps.size()); step++) {
        SCOPED_TRACE("holder stopped before step " + std::to_string(step) + ", which moves " + steps[static_cast<size_t>(step - 1)]);
        Reset();
        bool decided = step > decision;
        int ended = -1;
        pid_t holder = StartStopped("run", kStale, step, "", &ended);
        ASSERT_GT(holder, 0) << "the holder ended with " << ended;
        // What the breaker reads is one commit: the holder's when it was
        // decided, the old contents otherwise.
        std::string expected = decided ? std::string(kStale) + kStale : std::string(kOld) + kOld;
        pid_t breaker = StartStopped("run-other", kBreaker, firstContent, expected, &ended);
        if (breaker < 0) {
            Resume(holder);
            FAIL() << "the breaker ended with " << ended;
        }
        std::map<std::string, std::string> before = Snapshot();
        EXPECT_EQ(before.count("a.xml.commit") + before.count("b.xml.commit") + before.count("a.xml.old") +
                      before.count("b.xml.old"),
                  4u)
            << "the breaker is stopped with its records and old contents beside both files";
        EXPECT_EQ(Resume(holder), decided ? 1 : 0);
        EXPECT_EQ(Snapshot(), before) << "the resumed holder changed the stored set";
        EXPECT_EQ(Resume(breaker), 1);
        EXPECT_EQ(Read("a.xml"), kBreaker);
        EXPECT_EQ(Read("b.xml"), kBreaker);
        EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    }
}

}  // namespace
