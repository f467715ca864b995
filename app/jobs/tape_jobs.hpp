// Scripted use on a CPC tape image (--tape, a .cdt): files appended at its end,
// with a header's fields given (--load) or taken from the file's AMSDOS header
// (--put), listed, taken off with an AMSDOS header or without, and the whole tape
// rendered as sound (--wav).
//
// An append holds the tape's image lock from before it reads the tape until the new
// tape is renamed into place, and writes it whole through the whole-or-nothing
// writer: every byte already on the tape stays as it was, and a call that appends
// several files appends all of them or none.
#pragma once

#include "app/cli/options.hpp"

// Runs the tape job of `options` (one of the ScriptJob::Tape jobs) and returns the
// exit status of scripted use (app/jobs/failure.hpp).
int runTapeJob(const ScriptOptions& options);
