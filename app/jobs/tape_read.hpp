// Scripted use on a CPC tape, a .cdt or a recording of one (--tape): its files
// listed, taken off with an AMSDOS header or without, a program listed, the whole
// tape rendered as sound (--wav), and a recording made a .cdt (--cdt).
#pragma once

#include "app/jobs/failure.hpp"
#include "app/jobs/request.hpp"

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
