/* Runs one command COUNT times, one after the other, the way a web server
 * starts a CGI program: standard input from a file, standard output into a
 * pipe that this process drains, standard error to a file. For each run it
 * prints one line: wall nanoseconds, peak resident kilobytes of the child,
 * bytes the child wrote, exit status, processor nanoseconds of the child
 * (user and system).
 *
 * usage: spawn [-n COUNT] [-i STDIN] [-e STDERR] [-o COPY] -- PROGRAM [ARG...]
 *
 * -o keeps a copy of the last run's standard output. Timing covers fork to
 * reaped child, including draining its output, and nothing else. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { kDrainSize = 1 << 17 };

struct options {
    long count;
    const char* input;
    const char* errors;
    const char* copy;
    char** argv;
};

static char drain[kDrainSize];

static void die(const char* what)
{
    fprintf(stderr, "spawn: %s: %s\n", what, strerror(errno));
    exit(2);
}

static int usage(void)
{
    fputs("usage: spawn [-n COUNT] [-i STDIN] [-e STDERR] [-o COPY] -- PROGRAM [ARG...]\n", stderr);
    return 2;
}

static long long now_ns(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

static long long timeval_ns(const struct timeval* t)
{
    return (long long)t->tv_sec * 1000000000LL + (long long)t->tv_usec * 1000LL;
}

static void child(const struct options* o, int out)
{
    int in = open(o->input, O_RDONLY);
    int err = open(o->errors, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (in < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
        _exit(126);
    close(in);
    close(err);
    close(out);
    execvp(o->argv[0], o->argv);
    _exit(127);
}

/* Reads the pipe to its end; a copy goes to fd when fd >= 0. */
static long long drain_pipe(int fd, int copy)
{
    long long total = 0;
    for (;;) {
        ssize_t n = read(fd, drain, sizeof drain);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            die("read");
        if (n == 0)
            return total;
        total += n;
        if (copy >= 0 && write(copy, drain, (size_t)n) != n)
            die("write copy");
    }
}

static void run_once(const struct options* o, int last)
{
    int pipefd[2];
    if (pipe2(pipefd, O_CLOEXEC) < 0)
        die("pipe");
    int copy = -1;
    if (last && o->copy != NULL && (copy = open(o->copy, O_WRONLY | O_CREAT | O_TRUNC, 0644)) < 0)
        die(o->copy);
    long long start = now_ns();
    pid_t pid = fork();
    if (pid < 0)
        die("fork");
    if (pid == 0)
        child(o, pipefd[1]);
    close(pipefd[1]);
    long long bytes = drain_pipe(pipefd[0], copy);
    int status;
    struct rusage usage;
    while (wait4(pid, &status, 0, &usage) < 0)
        if (errno != EINTR)
            die("wait4");
    long long wall = now_ns() - start;
    close(pipefd[0]);
    if (copy >= 0)
        close(copy);
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    long long cpu = timeval_ns(&usage.ru_utime) + timeval_ns(&usage.ru_stime);
    printf("%lld %ld %lld %d %lld\n", wall, usage.ru_maxrss, bytes, code, cpu);
}

static int parse(int argc, char** argv, struct options* o)
{
    o->count = 1;
    o->input = "/dev/null";
    o->errors = "/dev/null";
    o->copy = NULL;
    int opt;
    while ((opt = getopt(argc, argv, "+n:i:e:o:")) != -1) {
        switch (opt) {
        case 'n': o->count = strtol(optarg, NULL, 10); break;
        case 'i': o->input = optarg; break;
        case 'e': o->errors = optarg; break;
        case 'o': o->copy = optarg; break;
        default: return 0;
        }
    }
    if (optind >= argc || o->count < 1)
        return 0;
    o->argv = argv + optind;
    return 1;
}

int main(int argc, char** argv)
{
    struct options o;
    if (!parse(argc, argv, &o))
        return usage();
    for (long i = 0; i < o.count; i++)
        run_once(&o, i == o.count - 1);
    return 0;
}
