// Leases: a holder that runs keeps its lock however long it holds it, one
// that is stopped past its lease loses it to the next writer and, resumed,
// commits nothing.
#include <signal.h>
#include <sys/wait.h>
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
    UseLease("1");
    // Longer than the lease: the breaker, queued behind the stopped holder
    // on this host, looks at the lock once its wait ran out.
    ScopedLockWait wait(3000);
    int ready = -1;
    int go = -1;
    pid_t holder = StartHolder("<a>stale</a>\n", &ready, &go);
    ASSERT_GT(holder, 0);
    ASSERT_EQ(kill(holder, SIGSTOP), 0);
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
    UseLease("2");
    ScopedLockWait wait(4000);
    int ready = -1;
    int go = -1;
    pid_t holder = StartHolder("<a>holder</a>\n", &ready, &go);
    ASSERT_GT(holder, 0);
    // Twice the lease without a break: the renewals kept it.
    EXPECT_FALSE(CommitHere("<a>other</a>\n"));
    ASSERT_EQ(write(go, "g", 1), 1);
    EXPECT_EQ(ExitOf(holder), 1);
    EXPECT_EQ(Read("news.xml"), "<a>holder</a>\n");
    EXPECT_EQ(Beside(), std::set<std::string>{});
    close(ready);
    close(go);
}

}  // namespace
