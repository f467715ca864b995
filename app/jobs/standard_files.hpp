// Standard input and output as the file of a job, named "-" (system/standard_streams.hpp):
// the refusals that keep bytes off a terminal, and the names a job needs where a
// stream has none. Nothing here prints: each step that can fail returns a Failure.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/jobs/failure.hpp"
#include "system/replace_file.hpp"

// Returns the message line of standard output that cannot be written, for the
// error number `error`.
std::string cannotWriteStandardOutput(int error);

// Appends what standard input holds to `bytes`, as readInput reads a file: at most
// `limit` bytes, and one more when it holds more. Fails with status 2 when standard
// input is a terminal, where it would wait for bytes typed, and 1 when it cannot
// be read.
Check readStandardInputFile(std::size_t limit, std::vector<std::uint8_t>& bytes);

// Fails with status 2 when standard output is a terminal, which a file's bytes
// could drive: they go to a file or a pipe.
Check standardOutputTakesBytes();

// Writes `parts`, one after the other, to standard output, as they are. Fails with
// status 2 as standardOutputTakesBytes does, and 1 when a write fails: what was
// written before it stays with the reader.
Check writeStandardOutputFile(const std::vector<std::span<const std::uint8_t>>& parts);

// As writeStandardOutputFile, the bytes taken from `bytes` a piece at a time.
Check writeStandardOutputFrom(ByteSource& bytes);

// Returns `line`, the refusal of the file `name`, with what to write instead when
// `name` is one the system gives the standard streams (/dev/stdout, /dev/fd/1,
// /dev/stdin...): links that are refused as every link is, where "-" is the way.
std::string withStreamHint(const std::string& name, std::string line);

// Fails with status 2 when "-" stands for standard input more than once in `files`,
// which can be read once only.
Check standardInputOnce(const std::vector<std::string>& files);

// Fails with status 2 when `file` is "-" and no --as gives the name that the file
// takes on a disc or a tape (`asGiven`), since standard input has none.
Check nameForStandardInput(const std::string& file, bool asGiven);

// Sets `named` to the file whose name a header takes: `output`, or `input` when
// the output is "-". Fails with status 2 when both are "-".
Check fileNamingTheHeader(const std::string& input, const std::string& output, std::string& named);
