// The queue of a host's writers of one stored file, and the store's
// settings: who waits for whom, what a wait that runs out gives, and what is
// left in the run directory.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "store/CStoreSettings.h"
#include "XUpdateTestSupport.h"
#include "store/CHostQueue.h"

namespace {

// Checks a settings reader against a table of variables, then drives a host queue from this
// process and from forked children. The fixture installs settings that name a run directory under
// the test's own path, and children inherit those settings through fork. Enter is given a
// deadline, not a duration: callers add their wait to this monotonic reading, which changes to the
// wall clock do not shift. Children answer through an exit status or a pipe, because an
// expectation that failed in a child would not be counted in the parent.
long long Now()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The three figures are compared only when accepted is true, so refused rows carry zeros. A null
// variable stands for an empty environment.
struct SettingCase {
    const char* variable;
    bool accepted;
    size_t maxStored;
    int waitMilliseconds;
    int leaseMilliseconds;
};

// Each row sets at most one variable, so the other figures show the defaults: 64u << 20 is
// 67108864 bytes. A wait may have a fraction, 0.25 giving 250 milliseconds, but needs digits on
// both sides of the point.
const SettingCase kSettingCases[] = {
    {nullptr, true, 64u << 20, 2000, 30000},
    {"PELM_MAX_STORED_SIZE=1M", true, 1u << 20, 2000, 30000},
    {"PELM_MAX_STORED_SIZE=0", false, 0, 0, 0},
    {"PELM_MAX_STORED_SIZE=-1", false, 0, 0, 0},
    {"PELM_LOCK_WAIT=0", true, 64u << 20, 0, 30000},
    {"PELM_LOCK_WAIT=0.25", true, 64u << 20, 250, 30000},
    {"PELM_LOCK_WAIT=5", true, 64u << 20, 5000, 30000},
    {"PELM_LOCK_WAIT=2s", false, 0, 0, 0},
    {"PELM_LOCK_WAIT=.5", false, 0, 0, 0},
    {"PELM_LOCK_WAIT=1.", false, 0, 0, 0},
    {"PELM_LOCK_WAIT=", false, 0, 0, 0},
    {"PELM_LOCK_WAIT=99999999999", false, 0, 0, 0},
    {"PELM_LOCK_LEASE=10", true, 64u << 20, 2000, 10000},
    {"PELM_LOCK_LEASE=0.5", false, 0, 0, 0},
    {"PELM_LOCK_LEASE=86401", false, 0, 0, 0},
    {"PELM_RUN_DIR=relative/dir", false, 0, 0, 0},
};

TEST(StoreSettingsTest, ValuesAcceptedAndRefused)
{
    for (const SettingCase& c : kSettingCases) {
        SCOPED_TRACE(c.variable != nullptr ? c.variable : "(none)");
        const char* variables[] = {c.variable, nullptr};
        CStoreSettings settings;
        const char* bad = nullptr;
        bool accepted = settings.Read(CCgiVariables(c.variable != nullptr ? variables : nullptr), &bad);
        EXPECT_EQ(accepted, c.accepted);
        if (!c.accepted) {
            // The reader must name the variable it refused, without its value: "PELM_LOCK_WAIT=2s"
            // gives "PELM_LOCK_WAIT".
            std::string name(c.variable);
            EXPECT_STREQ(bad, name.substr(0, name.find('=')).c_str());
            continue;
        }
        EXPECT_EQ(settings.MaxStoredBytes(), c.maxStored);
        EXPECT_EQ(settings.LockWaitMilliseconds(), c.waitMilliseconds);
        EXPECT_EQ(settings.LeaseMilliseconds(), c.leaseMilliseconds);
    }
}

class HostQueueTest : public XUpdateFixture {
protected:
    void SetUp() override
    {
        XUpdateFixture::SetUp();
        UseRunDir(PathOf("run"));
    }

    void TearDown() override
    {
        // Installed settings outlive the fixture object, so the defaults go back before the next
        // test runs.
        CStoreSettings::Install(CStoreSettings());
        XUpdateFixture::TearDown();
    }

    // A failed ASSERT_TRUE returns from this helper alone, before Install: the settings in use
    // stay and the calling test goes on.
    static void UseRunDir(const std::string& runDir)
    {
        std::string variable = "PELM_RUN_DIR=" + runDir;
        const char* variables[] = {variable.c_str(), nullptr};
        CStoreSettings settings;
        const char* bad = nullptr;
        ASSERT_TRUE(settings.Read(CCgiVariables(variables), &bad));
        CStoreSettings::Install(settings);
    }

    std::string Lock() const { return PathOf("news.xml.d"); }

    // What Enter gives a child process that waits up to milliseconds.
    CHostQueue::EEntry EnterInChild(int milliseconds) const
    {
        pid_t child = fork();
        if (child == 0) {
            CHostQueue::EEntry entry = CHostQueue::Enter(Lock().c_str(), Now() + milliseconds);
            // _exit skips the exit handlers and stdio buffers copied from the parent. The child
            // ends without calling Leave, even when it got in.
            _exit(static_cast<int>(entry));
        }
        int status = -1;
        waitpid(child, &status, 0);
        // A child killed by a signal counts as kNoQueue, which fails callers that expect kFirst or
        // kTimedOut.
        return WIFEXITED(status) ? static_cast<CHostQueue::EEntry>(WEXITSTATUS(status)) : CHostQueue::kNoQueue;
    }

    // Gives 1 or 0, not a count: grep exits with 0 when at least one name matches. A missing run
    // directory lists nothing and gives 0.
    int QueueFiles() const
    {
        std::string command = "ls '" + PathOf("run") + "' 2>/dev/null | grep -c queue > /dev/null";
        return system(command.c_str()) == 0 ? 1 : 0;
    }
};

TEST_F(HostQueueTest, AWaiterOfAnotherProcessGoesOnOnlyOnceTheFirstHasLeft)
{
    // The waiter is forked before the first enters: a child holds a copy of
    // every descriptor open at the fork, the queue's among them.
    int go[2];
    int ready[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
        close(go[1]);
        close(ready[0]);
        char start;
        // The child blocks here until the parent is in the queue. Its 10 seconds start only after
        // the byte arrives, since Now() is evaluated after the read.
        bool first = read(go[0], &start, 1) == 1 &&
                     CHostQueue::Enter(Lock().c_str(), Now() + 10000) == CHostQueue::kFirst;
        char done = first ? 'y' : 'n';
        _exit(write(ready[1], &done, 1) == 1 ? 0 : 1);
    }
    close(go[0]);
    close(ready[1]);
    ASSERT_EQ(CHostQueue::Enter(Lock().c_str(), Now() + 1000), CHostQueue::kFirst);
    EXPECT_EQ(EnterInChild(50), CHostQueue::kTimedOut);
    ASSERT_EQ(write(go[1], "g", 1), 1);
    // Before the first leaves the waiter has not got in, however long it
    // had.
    struct timespec pause = {0, 50 * 1000000L};
    nanosleep(&pause, nullptr);
    char got = 0;
    // Without O_NONBLOCK the read of an empty pipe would hang, as the waiter cannot answer before
    // Leave. The old flags return afterwards so that the next read waits for the answer.
    int flags = fcntl(ready[0], F_GETFL);
    fcntl(ready[0], F_SETFL, flags | O_NONBLOCK);
    EXPECT_EQ(read(ready[0], &got, 1), -1);
    fcntl(ready[0], F_SETFL, flags);
    CHostQueue::Leave(Lock().c_str());
    EXPECT_EQ(read(ready[0], &got, 1), 1);
    EXPECT_EQ(got, 'y');
    close(go[1]);
    close(ready[0]);
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(HostQueueTest, EnteringAgainNeedsAsManyLeaves)
{
    // Two enters by one process both succeed at once; after one Leave a hold remains, and only the
    // second lets a child in.
    ASSERT_EQ(CHostQueue::Enter(Lock().c_str(), Now() + 1000), CHostQueue::kFirst);
    ASSERT_EQ(CHostQueue::Enter(Lock().c_str(), Now() + 1000), CHostQueue::kFirst);
    CHostQueue::Leave(Lock().c_str());
    EXPECT_EQ(EnterInChild(50), CHostQueue::kTimedOut);
    CHostQueue::Leave(Lock().c_str());
    EXPECT_EQ(EnterInChild(50), CHostQueue::kFirst);
}

TEST_F(HostQueueTest, OtherFilesHaveQueuesOfTheirOwn)
{
    ASSERT_EQ(CHostQueue::Enter(PathOf("other.xml.d").c_str(), Now() + 1000), CHostQueue::kFirst);
    EXPECT_EQ(EnterInChild(1000), CHostQueue::kFirst);
    CHostQueue::Leave(PathOf("other.xml.d").c_str());
}

TEST_F(HostQueueTest, TheRunDirectoryKeepsNothingOnceEveryoneLeft)
{
    ASSERT_EQ(CHostQueue::Enter(Lock().c_str(), Now() + 1000), CHostQueue::kFirst);
    EXPECT_EQ(QueueFiles(), 1);
    CHostQueue::Leave(Lock().c_str());
    EXPECT_EQ(QueueFiles(), 0);
    // A queue whose file went while a waiter held it open is joined anew.
    EXPECT_EQ(EnterInChild(1000), CHostQueue::kFirst);
}

TEST_F(HostQueueTest, WithoutARunDirectoryTheLockDirectoryAloneServes)
{
    // A regular file as the parent makes the run directory impossible to create, whatever the
    // user's permissions.
    Write("file", "");
    UseRunDir(PathOf("file/run"));
    EXPECT_EQ(CHostQueue::Enter(Lock().c_str(), Now() + 1000), CHostQueue::kNoQueue);
    ASSERT_TRUE(CLockDirectory::Take(Lock().c_str()));
    EXPECT_TRUE(Exists("news.xml.d/owner"));
    CLockDirectory::Release(Lock().c_str());
    EXPECT_FALSE(Exists("news.xml.d"));
}

TEST_F(HostQueueTest, ALockWaitThatRunsOutInTheQueueIsBusy)
{
    ScopedLockWait wait(50);
    ASSERT_TRUE(CLockDirectory::Take(Lock().c_str()));
    pid_t child = fork();
    if (child == 0) {
        bool busy = false;
        // busy starts false, so exit status 0 proves that Take set it.
        bool taken = CLockDirectory::Take(Lock().c_str(), &busy);
        _exit(!taken && busy ? 0 : 1);
    }
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    CLockDirectory::Release(Lock().c_str());
}

}  // namespace
