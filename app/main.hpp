// The whole program: start-up, then the menu loop until the user leaves.
#pragma once

// Runs the program on the command line `arguments` (the program's own name first)
// and returns the process's exit status: 0 after the usage text and after the
// farewell, 1 when start-up fails or no key can be read. A first argument that
// starts with "--" selects scripted use instead (app/cli/script.hpp). Whenever
// memory runs out, in the menu or in a job, the program ends at once with one line
// and ExitStatus::OutOfMemory, after what a signal would undo is undone.
int runGorbel(int argumentCount, const char* const* arguments);

// Writes the usage text to standard output.
void printUsage();
