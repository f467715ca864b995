// The command line of scripted use: its options, their values and the file names,
// read by tables that name the jobs by their rows of JOB_TABLE
// (app/jobs/job_table.hpp).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "app/jobs/failure.hpp"
#include "app/jobs/request.hpp"

// Reads `arguments` (the program's own name first) into `options`: options, each as
// --name=value or --name value, anywhere before a "--" that ends them, and file
// names. `options.request` is Help or Version as soon as --help or --version is
// read; otherwise `options` holds a whole request, its job and its values typed. Fails
// (status 2, one line) for an unknown option, a missing or wrong value, options that
// do not go together or a wrong number of file names.
Check readScriptOptions(int argumentCount, const char* const* arguments, ScriptOptions& options);

// Reads `arguments` as readScriptOptions does, into the groups of the call: one
// request for a call of one job; on a disc or a tape, one for each --load, --put or
// --tokenise of a call that holds several (or one with --new), made of the options
// before the first group and those after its own, each with the call's --new and
// --format. Fails (status 2, one line) as readScriptOptions does, and for a file
// name before the first group, a group of another job or image, or --format
// without --new.
Check readScriptCall(int argumentCount, const char* const* arguments,
                     std::vector<ScriptOptions>& groups);

enum class ValueResult { Valid, NotANumber, TooWide };

// Returns how the option value `text` reads: hexadecimal digits (either case), after an optional
// prefix as hexNumberDigits takes it (&4000, #4000, 0x4000, &H4000). NotANumber for anything else,
// TooWide when the value is greater than `maximum`; `value` is set only when Valid.
ValueResult parseOptionValue(std::string_view text, std::uint32_t maximum, std::uint32_t& value);
