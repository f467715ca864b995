// The BASIC jobs of scripted use on PC files, and what the BASIC jobs on discs and
// tapes share with them: a text read and tokenised into the program the CPC would
// hold, and the listing of a program that a file holds.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/jobs/failure.hpp"
#include "app/jobs/request.hpp"

// --tokenise TEXT [CPCFILE]: writes the file that SAVE"NAME" writes, by default
// TEXT's name with the extension BAS.
ExitStatus tokeniseFile(const ScriptOptions& options);

// --list FILE...: the program of each file as LIST shows it, on standard output.
ExitStatus listFiles(const ScriptOptions& options);

// The name that a TEXT's program takes: `name` with its last extension, if any,
// made BAS (`loader.bas` and `loader.txt` give `loader.BAS`, `loader` gives
// `loader.BAS`).
std::string basicFileName(const std::string& name);

// The BASIC that --basic names, 1.1 by default.
BasicVersion basicVersionOf(const ScriptOptions& options);

// Reads the text file `file` and tokenises it into `program` for the BASIC of
// `options`, its warnings, each one line naming `file`, in `warnings` (the first
// hundred, then one line with the count of the rest). Fails with status 1 when it
// cannot be read (or holds more than any text of a program), 3 with the line that
// says where when the text is refused.
Check readBasicText(const ScriptOptions& options, const std::string& file,
                    std::vector<std::uint8_t>& program, std::vector<std::string>& warnings);

// The warning for a program that goes onto a tape without --basic and holds a word
// that the 464's BASIC 1.0 lacks, naming the line and the word; empty when it holds
// none, or --basic was given.
std::string basic464Warning(const ScriptOptions& options, const std::string& label,
                            std::span<const std::uint8_t> program);

// The listing of the program that `bytes`, the PC file or file on a disc `label`,
// hold: after an AMSDOS header of type 0, or the whole file without a header. Fails
// with status 3 for a header of another type (a protected program, type 1, among
// them), a file shorter than its header says, or a program that cannot be listed.
Check basicListingOfFile(const ScriptOptions& options, const std::string& label,
                         std::span<const std::uint8_t> bytes, std::string& text);

// Writes `listing` to standard output; at a terminal, each of its lines as
// printableText shows it, so that the bytes of a program cannot drive the terminal.
void writeListing(const std::string& listing);

// The listing of `program`, the file `label` of a tape, of type `fileType`. Fails
// with status 3 as basicListingOfFile does.
Check basicListingOfTapeFile(const ScriptOptions& options, const std::string& label,
                             std::uint32_t fileType, std::span<const std::uint8_t> program,
                             std::string& text);
