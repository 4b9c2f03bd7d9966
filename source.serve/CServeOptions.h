// The command line of pelm-serve (and of pelm.cgi --serve, which passes its
// own path as --program): pelm-serve [--program PELM_CGI] [--listen
// ADDR:PORT] [--show-sources] [DIR]
#ifndef PELM_CSERVEOPTIONS_H
#define PELM_CSERVEOPTIONS_H

#include "base/CMallocString.h"

class CServeOptions {
public:
    CServeOptions();
    CServeOptions(const CServeOptions&) = delete;
    CServeOptions& operator=(const CServeOptions&) = delete;

    // False, after a message on standard error, when the arguments are
    // wrong, DIR is no directory or the program cannot be run.
    bool Setup(int argc, char** argv);

    const char* Root() const { return root_.Get(); }
    const char* Program() const { return program_.Get(); }
    const char* Listen() const { return listen_; }
    bool ShowSources() const { return showSources_; }
    bool WantsHelp() const { return help_; }

private:
    bool Take(int argc, char** argv);
    bool FindProgram();

    CMallocString root_;  // DIR with every link resolved
    CMallocString program_;
    const char* listen_;
    const char* directory_;
    bool showSources_;
    bool help_;
};

// The usage lines, on standard error.
void PrintServeUsage();

#endif
