// The command line for people and scripts: the options that a shell run of
// the program understands. A web server never gets here (see main).
#ifndef PELM_COMMANDLINE_H
#define PELM_COMMANDLINE_H

// Exit statuses of a command-line run.
enum { kExitSuccess = 0, kExitFailure = 1, kExitMisuse = 2 };

// Runs the option that argv[1] names with the arguments after it; returns
// the exit status. argc is at least 2.
int RunCommandLine(int argc, char** argv);

// Whether name is an option that runs a FastCGI server, which takes its
// arguments even when standard input is a listening socket.
bool IsServerOption(const char* name);

// The usage summary on standard error, for a run with nothing to do.
int ReportMisuse(const char* problem);

#endif
