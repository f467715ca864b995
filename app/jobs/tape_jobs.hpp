// Scripted use on a CPC tape image (--tape, a .cdt): files appended at its end,
// with a header's fields given (--load) or taken from the file's AMSDOS header
// (--put). The jobs that read a tape are in tape_read.hpp.
//
// An append holds the tape's image lock from before it reads the tape until the new
// tape is renamed into place, and writes it whole through the whole-or-nothing
// writer: every byte already on the tape stays as it was, and a call that appends
// several files appends all of them or none.
#pragma once

#include <span>

#include "app/jobs/failure.hpp"
#include "app/jobs/request.hpp"

// --load, --put and --tokenise: each FILE appended at the end of the tape.
ExitStatus appendToTapeFile(const ScriptOptions& options);

// The groups of one call (each --load, --put or --tokenise with its own options and
// files) at the end of the tape of the first, in order, in one write, after the
// call's --text; a new tape with --new.
ExitStatus appendGroupsToTape(std::span<const ScriptOptions> groups);
