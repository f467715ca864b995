// The command line of scripted use: its options, their values and the file names,
// read by the option tables (app/cli/option_tables.hpp), which name the jobs by
// their rows of JOB_TABLE (app/jobs/job_table.hpp).
#pragma once

#include <vector>

#include "app/jobs/failure.hpp"
#include "app/jobs/request.hpp"

// The word that ends the options: what follows it is a file name, whatever it starts with.
inline constexpr std::string_view END_OF_OPTIONS = "--";

// True when `argument`, read before END_OF_OPTIONS, is an option: it starts with "--".
constexpr bool isOption(std::string_view argument) {
    return argument.starts_with("--") && argument != END_OF_OPTIONS;
}

// True when `arguments` (the program's own name first) hold an option before
// END_OF_OPTIONS, wherever it stands: the call is scripted use, not the menu.
bool isScriptedCall(int argumentCount, const char* const* arguments);

// Reads `arguments` (the program's own name first) into the groups of the call:
// options, each as --name=value or --name value, anywhere before a "--" that ends
// them, and file names. `groups` holds one request whose `request` is Help or
// Version as soon as --help or --version is read; otherwise one whole request, its
// job and its values typed, for a call of one job; on a disc or a tape, one for each
// --load, --put or --tokenise of a call that holds several (or one with --new), made
// of the options before the first group and those after its own, each with the
// call's --new and --format. Fails (status 2, one line) for an unknown option, a
// missing or wrong value, options that do not go together, a wrong number of file
// names, a file name before the first group, a group of another job or image,
// --format without --new, or --text given twice. `forceImage` is set by a --force
// before the first group only, or anywhere in a call of one job.
Check readScriptCall(int argumentCount, const char* const* arguments,
                     std::vector<ScriptOptions>& groups);
