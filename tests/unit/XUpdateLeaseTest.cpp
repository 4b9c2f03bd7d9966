// Leases: a holder that runs keeps its lock however long it holds it, one
// that is stopped past its lease loses it to the next writer and, resumed,
// commits nothing.
//
// Time that passes without a renewal is made by ageing the owner record
// (its modification time is the last renewal), not waited for: so no test
// here depends on how soon a loaded machine schedules the holder, and the
// waits follow the renewals the test sees.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <set>
#include <string>

#include "store/CStoreSettings.h"
#include "XUpdateTestSupport.h"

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
    // exits with 0 when the commit failed, 1 when it succeeded.
    pid_t StartHolder(const char* content, int* ready, int* go)
    {
        int toParent[2];
        int toChild[2];
        if (pipe(toParent) != 0 || pipe(toChild) != 0)
            return -1;
        pid_t child = fork();
        if (child == 0) {
            close(toParent[0]);
            close(toChild[1]);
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

}  // namespace
