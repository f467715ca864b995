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

#include <span>

#include "app/jobs/failure.hpp"
#include "app/jobs/request.hpp"

// --load, --put and --tokenise: each FILE appended at the end of the tape.
ExitStatus appendToTapeFile(const ScriptOptions& options);

// The groups of one call (each --load, --put or --tokenise with its own options and
// files) at the end of the tape of the first, in order, in one write, after the
// call's --text; a new tape with --new.
ExitStatus appendGroupsToTape(std::span<const ScriptOptions> groups);

// --cat[=tsv]: the files of the tape, in order, and its playing time.
ExitStatus listTapeFiles(const ScriptOptions& options);

// --get NAME [FILE]: the first file of that name that reads whole.
ExitStatus getFromTape(const ScriptOptions& options);

// --info NAME...: the AMSDOS header that --get gives each file of those names that
// reads whole, and its blocks and speed.
ExitStatus showTapeHeaders(const ScriptOptions& options);

// --list NAME: the BASIC program of the first file of that name that reads whole.
ExitStatus listTapeProgram(const ScriptOptions& options);

// --wav=SOUND: the tape as it sounds.
ExitStatus writeTapeWav(const ScriptOptions& options);

// --cdt=CDT: a recording (--tape=REC.wav) as the .cdt of what was heard, whole or
// not at all.
ExitStatus writeHeardCdt(const ScriptOptions& options);
