/*
 * Runs the master loop of a FastCGI worker pool. Run() builds the pool, Configure() reads the
 * settings and prepares the environment, Start() obtains the status block and blocks the signals,
 * and Loop() then reaps, spawns and kills until a stop has emptied the pool. Signals are taken
 * synchronously by sigtimedwait(), not by handlers, so the per-slot arrays need no locking. Index
 * i means the same worker in pids_, started_, retiring_, killed_ and the shared status block,
 * which other processes use as well, hence the atomic access there.
 */
#include "CFcgiPool.h"

#include <errno.h>
#include <stdarg.h>
#include <fcntl.h>
#include <memory>
#include <new>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "request/CCgiVariables.h"

// A worker that ends sooner than this after its start died at once.
static const long long kQuickDeathMilliseconds = 1000;
static const long long kFirstPauseMilliseconds = 100;
static const long long kLongestPauseMilliseconds = 10000;
// How often the master looks at the workers' deadlines.
static const long long kTickMilliseconds = 200;
// Where a worker finds the status block.
static const int kStatusDescriptor = 3;

static void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

static void Log(const char* format, ...)
{
    char line[1024];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    fprintf(stderr, "pelm.cgi: pool: %s\n", line);
}

// A copy of the environment, strings and all; null when out of memory.
static char** CopyEnvironment()
{
    size_t count = 0;
    while (environ[count] != nullptr)
        count++;
    // The extra zeroed element is the null that ends the list, for an empty environment too.
    char** copy = static_cast<char**>(calloc(count + 1, sizeof(char*)));
    for (size_t i = 0; copy != nullptr && i < count; i++) {
        copy[i] = strdup(environ[i]);
        if (copy[i] == nullptr) {
            for (size_t j = 0; j < i; j++)
                free(copy[j]);
            free(copy);
            copy = nullptr;
        }
    }
    return copy;
}

int CFcgiPool::Run(int listener, unsigned workers, const char* program, const char* socketPath)
{
    CFcgiPool* pool = new (std::nothrow) CFcgiPool(listener, workers, program);
    char problem[1024];
    bool configured = pool != nullptr && pool->original_ != nullptr && pool->Configure(problem, sizeof problem);
    // problem is filled only if Configure() ran, so the message depends on the same two tests.
    if (!configured) {
        fprintf(stderr, "pelm.cgi: %s\n", pool == nullptr || pool->original_ == nullptr ? "out of memory" : problem);
        delete pool;
        return 1;
    }
    bool started = pool->Start();
    if (started)
        pool->Loop();
    else
        Log("cannot start: %s", strerror(errno));
    delete pool;
    if (socketPath != nullptr)
        unlink(socketPath);
    return started ? 0 : 1;
}

CFcgiPool::CFcgiPool(int listener, unsigned workers, const char* program)
    : listener_(listener),
      fixedWorkers_(workers),
      program_(program),
      original_(CopyEnvironment()),
      file_(nullptr),
      settings_(),
      statusFile_(-1),
      status_(nullptr),
      signals_(),
      pids_(),
      started_(),
      retiring_(),
      killed_(),
      quickDeaths_(0),
      nextSpawn_(0),
      stopping_(false)
{
}

CFcgiPool::~CFcgiPool()
{
    if (statusFile_ >= 0)
        close(statusFile_);
    delete file_;
    // The environment may still point into the copy.
    clearenv();
    for (size_t i = 0; original_ != nullptr && original_[i] != nullptr; i++)
        free(original_[i]);
    free(original_);
}

bool CFcgiPool::Configure(char* problem, size_t size)
{
    CCgiVariables original(original_);
    std::unique_ptr<CEnvironmentFile> file(new (std::nothrow) CEnvironmentFile);
    if (file == nullptr) {
        snprintf(problem, size, "out of memory");
        return false;
    }
    // Looked up in the original environment, not in the current one that an earlier load has
    // changed, so each reload starts from the same base.
    const char* path = original.Get("PELM_ENV_FILE");
    CPoolSettings settings;
    // The file and the settings are checked before the environment is touched, so a bad value met
    // on reload leaves the pool as it was.
    if ((path != nullptr && path[0] != '\0' && !file->Load(path, problem, size)) ||
        !settings.Read(CCgiVariables(file->Entries()), original, problem, size))
        return false;
    // The workers' environment: the master's own with the file's values.
    clearenv();
    for (size_t i = 0; original_[i] != nullptr; i++)
        putenv(original_[i]);
    if (!file->Apply()) {
        snprintf(problem, size, "out of memory");
        return false;
    }
    // settings_ can hold pointers to strings of the old file, so both are replaced together, with
    // nothing read in between.
    delete file_;
    file_ = file.release();
    settings_ = settings;
    // The count given to Run() wins on each reload too, since settings was read afresh.
    if (fixedWorkers_ > 0)
        settings_.workers = fixedWorkers_;
    return true;
}

bool CFcgiPool::Start()
{
    status_ = CServerStatus::Create(&statusFile_);
    if (status_ == nullptr)
        return false;
    sigemptyset(&signals_);
    int handled[] = {SIGCHLD, SIGHUP, SIGTERM, SIGQUIT, SIGINT};
    for (int signal : handled)
        sigaddset(&signals_, signal);
    // Blocked signals stay pending until Loop() takes them, so one that arrives while the master
    // is busy is not lost.
    return sigprocmask(SIG_BLOCK, &signals_, nullptr) == 0;
}

// Counts retiring workers too: a stop is complete only when none is left to reap.
int CFcgiPool::Living() const
{
    int count = 0;
    for (pid_t pid : pids_)
        count += pid != 0;
    return count;
}

// Leaves out retiring workers, so SpawnMissing() starts replacements while the old ones still
// finish.
int CFcgiPool::Current() const
{
    int count = 0;
    for (int i = 0; i < kStatusSlots; i++)
        count += pids_[i] != 0 && !retiring_[i];
    return count;
}

void CFcgiPool::Loop()
{
    for (;;) {
        Reap();
        if (stopping_ && Living() == 0)
            return;
        if (!stopping_)
            SpawnMissing();
        KillOverruns();
        struct timespec tick = {0, kTickMilliseconds * 1000000};
        siginfo_t info;
        // A timeout gives -1 and matches no branch, and neither does SIGCHLD: both just start the
        // next round, where Reap() and KillOverruns() do the work.
        int signal = sigtimedwait(&signals_, &info, &tick);
        if (signal == SIGHUP && !stopping_) {
            Reload();
        } else if ((signal == SIGTERM || signal == SIGQUIT) && !stopping_) {
            Log("stopping: the workers finish their requests");
            stopping_ = true;
            Retire(SIGTERM);
        } else if (signal == SIGINT) {
            Log("stopping at once");
            stopping_ = true;
            Retire(SIGKILL);
        }
    }
}

void CFcgiPool::Reap()
{
    for (;;) {
        int status = 0;
        // Pending SIGCHLDs merge into one, so this asks until no ended child is left: 0 means the
        // rest still run, -1 that there are none.
        pid_t pid = waitpid(-1, &status, WNOHANG);
        if (pid <= 0)
            return;
        for (int i = 0; i < kStatusSlots; i++) {
            if (pids_[i] == pid)
                Ended(i, status);
        }
    }
}

void CFcgiPool::Ended(int slot, int status)
{
    long long now = CServerStatus::Now();
    bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (WIFSIGNALED(status) && !retiring_[slot])
        Log("worker %d ended by signal %d%s", pids_[slot], WTERMSIG(status),
            killed_[slot] ? " after it overran its deadline" : "");
    else if (!clean)
        Log("worker %d ended with status %d", pids_[slot], WEXITSTATUS(status));
    // Only a worker that failed on its own counts: not one told to go, killed for an overrun or
    // ended with status 0.
    if (!retiring_[slot] && !clean && !killed_[slot] && now - started_[slot] < kQuickDeathMilliseconds) {
        quickDeaths_++;
        // The pauses run 100, 200, 400 ms and so on up to 6400 for the seventh death; from the
        // eighth the shift stays at 7 and gives 12800, which is cut to 10000. The fixed shift also
        // keeps a long series from overflowing.
        long long pause = kFirstPauseMilliseconds << (quickDeaths_ < 8 ? quickDeaths_ - 1 : 7);
        if (pause > kLongestPauseMilliseconds)
            pause = kLongestPauseMilliseconds;
        nextSpawn_ = now + pause;
        Log("workers die at once: the next starts in %lld ms", pause);
    } else if (!retiring_[slot]) {
        quickDeaths_ = 0;
    }
    // The master frees the slot, since a worker ended by SIGKILL cannot do so itself.
    SWorkerSlot* shared = &status_->slots[slot];
    __atomic_store_n(&shared->state, static_cast<int>(kSlotFree), __ATOMIC_RELEASE);
    __atomic_store_n(&shared->pid, 0, __ATOMIC_RELAXED);
    pids_[slot] = 0;
    retiring_[slot] = false;
    killed_[slot] = false;
}

void CFcgiPool::SpawnMissing()
{
    if (CServerStatus::Now() < nextSpawn_)
        return;
    // Current() is asked again after each start. With 4 workers wanted and slots 0 to 3 held by
    // retiring ones it is 0, so free slots further on are used; if they run out, the rest start in
    // later rounds as slots are reaped.
    for (int i = 0; i < kStatusSlots && Current() < static_cast<int>(settings_.workers); i++) {
        if (pids_[i] != 0)
            continue;
        if (!Spawn(i)) {
            Log("cannot start a worker: %s", strerror(errno));
            nextSpawn_ = CServerStatus::Now() + kLongestPauseMilliseconds;
            return;
        }
    }
}

// The child: the signals the master handles unblocked again, the listening
// socket as standard input and the status block as descriptor 3, then the
// program from its installed path, so that a reload after an upgrade runs
// the new one. It gets SIGTERM should the master die.
bool CFcgiPool::Spawn(int slot)
{
    pid_t master = getpid();
    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        sigset_t none;
        sigemptyset(&none);
        // The signal mask survives execv(), so without this the new program would start with
        // SIGTERM blocked.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Had the master died before prctl() took effect, no signal would come; a changed parent
        // shows that case.
        if (getppid() != master)
            _exit(1);
        // A copy at 10 or above cannot be overwritten while 0 and 3 are filled. It also makes the
        // dup2() to 3 a real one: were the block already at 3, dup2() onto itself would do nothing
        // and leave a close-on-exec flag set.
        int status = fcntl(statusFile_, F_DUPFD, 10);
        if (status < 0 || (listener_ != 0 && dup2(listener_, 0) != 0) || dup2(status, kStatusDescriptor) < 0)
            _exit(1);
        close(status);
        char number[16];
        snprintf(number, sizeof number, "%d", slot);
        const char* arguments[] = {program_, "--fcgi-worker", number, nullptr};
        execv(program_, const_cast<char* const*>(arguments));
        fprintf(stderr, "pelm.cgi: pool: cannot run %s: %s\n", program_, strerror(errno));
        // _exit() keeps the child from running the master's exit handlers or flushing its copied
        // buffers. 127 is not a clean end, so a program that cannot be run leads to the growing
        // pauses in Ended().
        _exit(127);
    }
    SWorkerSlot* shared = &status_->slots[slot];
    memset(shared, 0, sizeof *shared);
    shared->startedAt = CServerStatus::Now();
    __atomic_store_n(&shared->pid, static_cast<int>(pid), __ATOMIC_RELAXED);
    __atomic_store_n(&shared->state, static_cast<int>(kSlotStarting), __ATOMIC_RELEASE);
    __atomic_add_fetch(&status_->workersStarted, 1, __ATOMIC_RELAXED);
    pids_[slot] = pid;
    started_[slot] = shared->startedAt;
    retiring_[slot] = false;
    killed_[slot] = false;
    return true;
}

// A worker still busy with one request the grace time after its deadline
// is stuck where the deadline cannot reach (a long XPath evaluation, say);
// one that is committing is left to finish.
void CFcgiPool::KillOverruns()
{
    unsigned seconds = settings_.limits.Seconds();
    if (seconds == 0)
        return;
    // With a timeout of 60 s and a grace of 10 s, a worker is killed once it has been busy for
    // more than 70000 ms. Without a timeout nothing is killed, whatever the grace.
    long long limit = (static_cast<long long>(seconds) + settings_.graceSeconds) * 1000;
    long long now = CServerStatus::Now();
    for (int i = 0; i < kStatusSlots; i++) {
        const SWorkerSlot& shared = status_->slots[i];
        if (pids_[i] == 0 || killed_[i] || __atomic_load_n(&shared.state, __ATOMIC_ACQUIRE) != kSlotBusy ||
            __atomic_load_n(&shared.committing, __ATOMIC_ACQUIRE) != 0 ||
            now - __atomic_load_n(&shared.busySince, __ATOMIC_RELAXED) <= limit)
            continue;
        Log("worker %d overran its deadline by the grace time: killed", pids_[i]);
        kill(pids_[i], SIGKILL);
        // Keeps the next tick from killing and counting it again before it is reaped.
        killed_[i] = true;
        __atomic_add_fetch(&status_->workersKilled, 1, __ATOMIC_RELAXED);
    }
}

void CFcgiPool::Reload()
{
    char problem[1024];
    if (!Configure(problem, sizeof problem)) {
        Log("reload refused, the settings in force stay: %s", problem);
        return;
    }
    Log("reloading: %u new workers start, the old ones finish their requests", settings_.workers);
    __atomic_add_fetch(&status_->reloads, 1, __ATOMIC_RELAXED);
    // The old ones go first: a connection waiting meanwhile is seen by the
    // new ones as they start listening.
    Retire(SIGTERM);
    // A pause earned under the old settings does not hold up the new workers.
    quickDeaths_ = 0;
    nextSpawn_ = 0;
}

void CFcgiPool::Retire(int signal)
{
    for (int i = 0; i < kStatusSlots; i++) {
        if (pids_[i] == 0)
            continue;
        // Tells Ended() that the exit was asked for, so it adds no pause however young the worker
        // was.
        retiring_[i] = true;
        __atomic_store_n(&status_->slots[i].retiring, 1, __ATOMIC_RELAXED);
        kill(pids_[i], signal);
    }
}
