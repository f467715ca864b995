// Scripted use: one job run from the command line with no question asked, for
// Makefiles and scripts (the jobs: app/jobs/job_table.hpp).
//
// Results go to standard output, messages to standard error, one line each, naming
// the file. Every file written appears whole or not at all.
#pragma once

// Runs the options and file names of `arguments` (the program's own name first) and
// returns its exit status (ExitStatus, app/jobs/failure.hpp).
int runScript(int argumentCount, const char* const* arguments);
