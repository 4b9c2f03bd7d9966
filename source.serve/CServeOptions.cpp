/*
 * Reads the command line of the development server and settles what it needs to run: the folder as
 * an absolute path and a page program that can be executed. Setup first lets Take read the
 * arguments, then resolves the folder, then has FindProgram choose and check the program. Each
 * failure prints its message to standard error and comes back as false.
 */
#include "CServeOptions.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// Only this machine can reach the server unless another address is given.
static const char kDefaultListen[] = "127.0.0.1:8080";

void PrintServeUsage()
{
    fputs("usage: pelm.cgi --serve [DIR] [--listen ADDR:PORT] [--show-sources]\n"
          "       pelm-serve [--program PELM_CGI] [DIR] [--listen ADDR:PORT] [--show-sources]\n"
          "Serves DIR (default: the current folder) on ADDR:PORT (default 127.0.0.1:8080)\n"
          "for its author: pages run through pelm.cgi on every request, other files are\n"
          "sent as they are. A tool for writing a site, not for production.\n",
          stderr);
}

CServeOptions::CServeOptions()
    : listen_(kDefaultListen),
      directory_("."),
      showSources_(false),
      help_(false)
{
}

// Returns false in every case, so that a caller can report and fail in one statement.
static bool Misuse(const char* problem, const char* what)
{
    fprintf(stderr, "pelm-serve: %s%s\n", problem, what);
    PrintServeUsage();
    return false;
}

bool CServeOptions::Take(int argc, char** argv)
{
    bool directoryGiven = false;
    for (int i = 1; i < argc; i++) {
        const char* argument = argv[i];
        if (strcmp(argument, "--help") == 0 || strcmp(argument, "-h") == 0) {
            // Reading goes on after this, so a bad argument further on still fails the whole call.
            help_ = true;
        } else if (strcmp(argument, "--show-sources") == 0) {
            showSources_ = true;
        } else if (strcmp(argument, "--listen") == 0 || strcmp(argument, "--program") == 0) {
            if (i + 1 == argc)
                return Misuse("missing value after ", argument);
            // The third character tells the two options apart: 'l' in "--listen", 'p' in
            // "--program".
            if (argument[2] == 'l') {
                listen_ = argv[++i];
                continue;
            }
            program_.Reset(strdup(argv[++i]));
            if (program_.IsNull())
                return Misuse("out of memory", "");
        } else if (argument[0] == '-' && argument[1] != '\0') {
            return Misuse("unknown option ", argument);
        } else if (directoryGiven) {
            return Misuse("only one folder can be served: ", argument);
        } else {
            // A lone "-" also arrives here and is taken as a folder name.
            directory_ = argument;
            directoryGiven = true;
        }
    }
    return true;
}

// pelm.cgi beside this program, as the build and the install put them.
bool CServeOptions::FindProgram()
{
    if (program_.IsNull()) {
        char self[PATH_MAX];
        ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
        if (length <= 0)
            return Misuse("cannot tell where this program is; give --program", "");
        // readlink writes no terminator; the byte held back from its size leaves room for this
        // one.
        self[length] = '\0';
        char* slash = strrchr(self, '/');
        // The sizeof counts the terminator: for "/usr/bin/pelm-serve" that is 8 + 10 = 18 bytes,
        // just enough for "/usr/bin/pelm.cgi".
        size_t size = static_cast<size_t>(slash - self) + sizeof "/pelm.cgi";
        program_.Reset(static_cast<char*>(malloc(size)));
        if (program_.IsNull())
            return Misuse("out of memory", "");
        snprintf(program_.Get(), size, "%.*s/pelm.cgi", static_cast<int>(slash - self), self);
    }
    if (access(program_.Get(), X_OK) != 0) {
        fprintf(stderr, "pelm-serve: cannot run %s\n", program_.Get());
        return false;
    }
    return true;
}

bool CServeOptions::Setup(int argc, char** argv)
{
    if (!Take(argc, argv))
        return false;
    // Help succeeds before the folder and the program are looked at, so neither is settled then.
    if (help_)
        return true;
    struct stat status;
    // realpath allocates the result, absolute and free of symbolic links; it is null when the path
    // does not resolve, hence the test before stat.
    root_.Reset(realpath(directory_, nullptr));
    if (root_.IsNull() || stat(root_.Get(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        fprintf(stderr, "pelm-serve: not a folder: %s\n", directory_);
        return false;
    }
    return FindProgram();
}
