// The options of a shell run. Each option is one row of kOptions: its name,
// how many arguments it takes, its help text and the function that runs it.
#include "CommandLine.h"

#include <libxml/xmlversion.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltconfig.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "LockListing.h"
#include "PageCheck.h"
#include "RequestDriver.h"
#include "base/CMallocString.h"
#include "store/StoreNames.h"
#include "ServerModes.h"

#ifndef PELM_VERSION
// Used when the build passes no version of its own; --version then prints "unknown".
#define PELM_VERSION "unknown"
#endif

namespace {

// RunCommandLine checks the argument count against minArguments and maxArguments before it calls
// run, so a run function may read its required arguments without counting again: RunPage takes
// arguments[0] at once.
struct Option {
    const char* name;
    // Empty, not null, for an option without arguments: PrintSynopsis reads its first character.
    const char* arguments;  // as the help shows them
    int minArguments;
    int maxArguments;  // -1: no limit
    const char* help;
    // Gets what follows the option's name, which is not counted; its result becomes the exit
    // status.
    int (*run)(int count, char** arguments);
    // A server sets up the libraries itself, once its settings are read.
    bool server;
};

// Declared ahead because the table points to them while ShowHelp, by way of PrintUsage, reads the
// table.
int ShowVersion(int, char**);
int ShowHelp(int, char**);
int RunPage(int count, char** arguments);
int ShowStoreNames(int, char**);
int RunServe(int count, char** arguments);

// The help lists the options in the order of the rows. A new limit for --serve must also fit the
// fixed argv array in RunServe.
const Option kOptions[] = {
    {"--run", "PAGE [QUERY]", 1, 2,
     "serve the page file PAGE as a CGI request with the query string QUERY\n"
     "and write the response to standard output",
     RunPage, false},
    {"--serve", "[DIR] [--listen ADDR:PORT] [--show-sources]", 0, 4,
     "serve the folder DIR (default: the current one) on ADDR:PORT (default\n"
     "127.0.0.1:8080) for its author: every page through a CGI run of this\n"
     "program, other files as they are; page sources (.xml, .xsl) only with\n"
     "--show-sources. Runs pelm-serve from this program's folder; not for\n"
     "production",
     RunServe, false},
    // It reports a missing page itself.
    {"--check", "PAGE...", 0, -1,
     "read the page files as serving them would and list what their author\n"
     "can mend, one finding a line with its file and line; exit status 1 when\n"
     "anything was found",
     CheckPages, false},
    {"--locks", "[--break] DIR", 1, 2,
     "list the locks under DIR with their owners and the age of their last\n"
     "renewal, and what commits left beside the stored files; with --break,\n"
     "break the locks whose owner is gone or whose lease ran out, and only those",
     ListLocks, false},
    {"--store-names", "", 0, 0,
     "print what the store keeps beside a stored file NAME, as the text that\n"
     "follows NAME, one a line (HOST, NAMESPACE and PID stand for a writer's\n"
     "fields): a web server must serve none of them",
     ShowStoreNames, false},
    {"--fcgi-pool", "[N] [--listen ADDR:PORT|PATH]", 0, 3,
     "serve FastCGI with N worker processes (default PELM_FCGI_WORKERS, else 4)\n"
     "on the socket of --listen, else on standard input or systemd's socket;\n"
     "SIGHUP reloads, SIGTERM and SIGQUIT stop after the requests in progress,\n"
     "SIGINT stops at once",
     RunPool, true},
    {"--fcgi-worker", "SLOT", 1, 1, "a worker of a pool: only the pool's master starts it", RunWorker, true},
    {"--version", "", 0, 0, "print the program's version and those of the XML and XSLT libraries", ShowVersion,
     false},
    {"--help", "", 0, 0, "print this help", ShowHelp, false},
};

const Option* FindOption(const char* name)
{
    // The whole name must match: "--vers" does not find "--version".
    for (const Option& option : kOptions) {
        if (strcmp(option.name, name) == 0)
            return &option;
    }
    return nullptr;
}

// A static build names the Debian package versions whose sources it was
// built from: a security update of the system's libraries does not reach it.
#ifdef PELM_STATIC_LIBXML2
const char kLibxml2Build[] = "linked in: Debian " PELM_STATIC_LIBXML2;
const char kLibxsltBuild[] = "linked in: Debian " PELM_STATIC_LIBXSLT;
#else
const char kLibxml2Build[] = "shared library";
const char kLibxsltBuild[] = "shared library";
#endif

// libxml2 gives its version as digits, "20914" for 2.9.14.
void PrintLibraryVersion(const char* library, int version, const char* build)
{
    // For 20914: 20914 / 10000 is 2, 20914 / 100 is 209 and its remainder by 100 is 9, and the
    // last two digits are 14, so "2.9.14".
    printf("%s %d.%d.%d (%s)\n", library, version / 10000, version / 100 % 100, version % 100, build);
}

int ShowVersion(int, char**)
{
    printf("pelm.cgi (Norvane Pelm) %s\n", PELM_VERSION);
    // Both versions are read from variables of the libraries in use, not from the macros of their
    // headers. libxml2's is a string, and atoi stops at the first character that is not a digit,
    // so a suffix after the number does no harm.
    PrintLibraryVersion("libxml2", atoi(xmlParserVersion), kLibxml2Build);
    PrintLibraryVersion("libxslt", xsltLibxsltVersion, kLibxsltBuild);
    // Output to a file or pipe is buffered, so a failed write, such as to a full disk, may show
    // only at this flush. Scripts then see status 1.
    return fflush(stdout) == 0 ? kExitSuccess : kExitFailure;
}

// A lock directory's name begins with the lock suffix; it holds a record.
void PrintStoreName(const char* suffix, const char* more)
{
    printf("%s%s\n", suffix, more);
    // Only the beginning is compared, so a lock's scratch names, which add fields after the
    // suffix, get the second line for their record too.
    if (strncmp(suffix, kLockSuffix, strlen(kLockSuffix)) == 0)
        printf("%s%s/%s\n", suffix, more, kLockRecordName);
}

int ShowStoreNames(int, char**)
{
    for (const StoreName& name : kStoreNames)
        PrintStoreName(name.suffix, "");
    PrintStoreName(kLockSuffix, kScratchFields);
    // New content lies two levels down: in a room directory inside the lock directory. It is
    // printed as one path after NAME.
    printf("%s/%s%s/%s%s\n", kLockSuffix, kRoomPrefix, kRoomFields, kNewContentPrefix, kNewContentFields);
    return fflush(stdout) == 0 ? kExitSuccess : kExitFailure;
}

void PrintSynopsis(FILE* out, const Option& option)
{
    // The space depends on the arguments, so that "--help" gets none at its end.
    fprintf(out, "%s%s%s\n", option.name, option.arguments[0] != '\0' ? " " : "", option.arguments);
}

void PrintUsage(FILE* out)
{
    // Seven characters, as many as the spaces that replace it after the first row, so the program
    // names line up.
    const char* lead = "usage: ";
    for (const Option& option : kOptions) {
        fprintf(out, "%spelm.cgi ", lead);
        PrintSynopsis(out, option);
        lead = "       ";
    }
}

// Continuation lines of a help text are indented under its first line.
void PrintIndented(const char* text)
{
    for (const char* p = text; *p != '\0'; p++) {
        putchar(*p);
        // Six spaces, the same that ShowHelp writes before the first line. A help text must not
        // end in a newline, or a line of spaces would follow it.
        if (*p == '\n')
            fputs("      ", stdout);
    }
    putchar('\n');
}

int ShowHelp(int, char**)
{
    PrintUsage(stdout);
    fputs("\n"
          "Serves pelmml pages. Started by a web server as a CGI program it answers the\n"
          "request of its environment; started with a listening socket as standard input\n"
          "or by systemd socket activation it serves FastCGI requests. The options below\n"
          "are for a shell; a CGI run (GATEWAY_INTERFACE or REQUEST_METHOD set) ignores\n"
          "its arguments.\n\n",
          stdout);
    // This second pass over the table gives each synopsis again, now with its help text below.
    for (const Option& option : kOptions) {
        fputs("  ", stdout);
        PrintSynopsis(stdout, option);
        fputs("      ", stdout);
        PrintIndented(option.help);
    }
    fputs("\n"
          "--run keeps the environment's DOCUMENT_ROOT (else the page's directory is\n"
          "the document root), HTTP_USER_AGENT and the other variables, and reads a\n"
          "form body from standard input when CONTENT_LENGTH and CONTENT_TYPE are set.\n\n"
          "Environment:\n"
          "  PELM_PRODUCTION=yes       the error page says only that the request failed;\n"
          "                            the error log keeps every detail\n"
          "  PELM_ERROR_PAGES=DIR      with PELM_PRODUCTION, the error page is the site's\n"
          "                            DIR/STATUS.html (404.html, 500.html...), else\n"
          "                            DIR/error.html; DIR is an absolute path\n"
          "  PELM_REQUEST_TIMEOUT=S    end a request that runs longer than S seconds with\n"
          "                            the error page, status 503 (default 60, 0 for never)\n"
          "  PELM_FCGI_IDLE_TIMEOUT=S  FastCGI: close a connection that has not sent a\n"
          "                            request's head, or one read of its body, within\n"
          "                            S seconds (default 30, 0 for never)\n"
          "  PELM_ENV_FILE=FILE        FastCGI: read settings from FILE, NAME=value lines\n"
          "                            (see the FastCGI guide for the pool's settings)\n"
          "  PELM_LOCK_WAIT=S          how long a change waits for a locked file (2)\n"
          "  PELM_LOCK_LEASE=S         how long a lock lasts without renewal (30)\n"
          "  PELM_MAX_STORED_SIZE=N    the largest stored file a change may make (64M)\n"
          "  PELM_RUN_DIR=DIR          where writers of this host queue (/run/pelm)\n"
          "  PELM_REQUEST_ID_HEADER=yes\n"
          "                            send the request's id, which begins its error\n"
          "                            log lines, as the header X-Request-Id\n\n"
          "Exit status: 0; 1 when --run answered with the error page or --check found\n"
          "something; 2 when the command line is wrong.\n",
          stdout);
    return fflush(stdout) == 0 ? kExitSuccess : kExitFailure;
}

// An absolute form of path, which the page's relative hrefs are resolved
// against; null when out of memory or the working directory is unknown.
char* AbsolutePath(const char* path)
{
    // Copied even when already absolute, so that the caller frees the result in both cases.
    if (path[0] == '/')
        return strdup(path);
    char directory[PATH_MAX];
    if (getcwd(directory, sizeof directory) == nullptr)
        return nullptr;
    // One more for the "/" between and one for the final zero: "/srv" and "a.xml" need 4 + 1 + 5 +
    // 1 = 11 bytes. A "../" in path is kept as it is.
    size_t length = strlen(directory) + 1 + strlen(path) + 1;
    char* absolute = static_cast<char*>(malloc(length));
    if (absolute != nullptr)
        snprintf(absolute, length, "%s/%s", directory, path);
    return absolute;
}

// The page's path below the document root, or from its last "/" when it
// lies outside it.
const char* PathBelow(const char* page, const char* root)
{
    size_t length = strlen(root);
    // Slashes at the end of the root are dropped so that the page's own slash begins the result:
    // root "/srv/www/" and page "/srv/www/a/b.xml" give "/a/b.xml".
    while (length > 1 && root[length - 1] == '/')
        length--;
    // The character after the root must be a slash; without this test "/srv/www2/a.xml" would
    // count as lying below "/srv/www".
    if (strncmp(page, root, length) == 0 && page[length] == '/')
        return page + length;
    // Never null for an absolute page, which SetRequestEnvironment gets from RunPage.
    return strrchr(page, '/');
}

// A made-up CGI environment: what a web server would set for a request of
// the page, over what the shell already has.
bool SetRequestEnvironment(const char* page, const char* query)
{
    // This must come first, since PATH_INFO below is worked out from DOCUMENT_ROOT. A root that
    // the shell set is kept, while the variables after it are overwritten.
    if (getenv("DOCUMENT_ROOT") == nullptr) {
        // The slash is kept in the root: "/srv/a.xml" gives "/srv/", and "/a.xml" gives "/"
        // instead of an empty string.
        CMallocString root(strndup(page, static_cast<size_t>(strrchr(page, '/') - page) + 1));
        if (root.IsNull() || setenv("DOCUMENT_ROOT", root.Get(), 1) != 0)
            return false;
    }
    // PATH_INFO takes a pointer into page, which is enough because setenv copies its value. The
    // method follows from CONTENT_LENGTH: when it is set, even to 0, the request is a POST. The
    // chain stops at the first setenv that fails.
    return setenv("PATH_TRANSLATED", page, 1) == 0 &&
               setenv("PATH_INFO", PathBelow(page, getenv("DOCUMENT_ROOT")), 1) == 0 &&
               setenv("QUERY_STRING", query, 1) == 0 && setenv("GATEWAY_INTERFACE", "CGI/1.1", 1) == 0 &&
               setenv("REQUEST_METHOD", getenv("CONTENT_LENGTH") != nullptr ? "POST" : "GET", 1) == 0;
}

int RunPage(int count, char** arguments)
{
    // The page need not exist yet for this step: the path is only put together, not looked up.
    CMallocString page(AbsolutePath(arguments[0]));
    if (page.IsNull()) {
        perror("pelm.cgi: --run");
        return kExitFailure;
    }
    // Without QUERY the variable is set to an empty string, so a QUERY_STRING exported by the
    // shell does not reach the page.
    bool ready = SetRequestEnvironment(page.Get(), count > 1 ? arguments[1] : "");
    // The environment holds copies of its own.
    page.Reset();
    if (!ready) {
        perror("pelm.cgi: --run");
        return kExitFailure;
    }
    return ServeCgiRequest() ? kExitSuccess : kExitFailure;
}

// pelm-serve lies beside this program, in the build folder as where it is
// installed; it runs this very program for every page.
int RunServe(int count, char** arguments)
{
    char self[PATH_MAX];
    // The link names the running program's file, however the shell found it. readlink adds no
    // final zero, hence the byte kept free here and the zero set below.
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        perror("pelm.cgi: --serve");
        return kExitFailure;
    }
    self[length] = '\0';
    char server[PATH_MAX];
    const char* slash = strrchr(self, '/');
    // Prints only the part before the last slash: "/usr/bin/pelm.cgi" gives "/usr/bin/pelm-serve".
    snprintf(server, sizeof server, "%.*s/pelm-serve", static_cast<int>(slash - self), self);
    // Three fixed entries, at most four arguments, as the option's row allows, and the closing
    // null.
    char* argv[4 + 4 + 1] = {server, const_cast<char*>("--program"), self};
    for (int i = 0; i < count; i++)
        argv[3 + i] = arguments[i];
    argv[3 + count] = nullptr;
    // Returns only on failure. On success pelm-serve replaces this process, so neither the lines
    // below nor CleanupLibraries in RunCommandLine run.
    execv(server, argv);
    fprintf(stderr, "pelm.cgi: --serve: cannot run %s: %s (it is built and installed beside pelm.cgi)\n", server,
            strerror(errno));
    return kExitFailure;
}

}  // namespace

int ReportMisuse(const char* problem)
{
    // Everything here goes to standard error, which keeps standard output free for results. The
    // returned status lets a caller end with "return ReportMisuse(...)", as ListLocks does.
    fprintf(stderr, "pelm.cgi: %s\n", problem);
    PrintUsage(stderr);
    fputs("Try 'pelm.cgi --help' for more information.\n", stderr);
    return kExitMisuse;
}

int RunCommandLine(int argc, char** argv)
{
    const Option* option = FindOption(argv[1]);
    // A longer message, from a very long option name, is cut to fit.
    char problem[256];
    if (option == nullptr) {
        snprintf(problem, sizeof problem, "unknown option '%s'", argv[1]);
        return ReportMisuse(problem);
    }
    // Leaves out the program's name and the option: "pelm.cgi --run a.xml x=1" has argc 4 and
    // count 2.
    int count = argc - 2;
    // The upper bound is tested only when it is not negative; --check, with -1, takes as many
    // pages as given.
    if (count < option->minArguments || (option->maxArguments >= 0 && count > option->maxArguments)) {
        snprintf(problem, sizeof problem, "wrong number of arguments for %s", option->name);
        return ReportMisuse(problem);
    }
    if (option->server)
        return option->run(count, argv + 2);
    // The order matters for the other options: the libraries are set up before run and cleaned up
    // after it, so a run function must return here rather than call exit.
    InitLibraries(getenv("PELM_XSLT_ALLOW"));
    int status = option->run(count, argv + 2);
    CleanupLibraries();
    return status;
}

bool IsServerOption(const char* name)
{
    // An unknown name gives false, not an error; RunCommandLine is what reports it.
    const Option* option = FindOption(name);
    return option != nullptr && option->server;
}
