// What the jobs of scripted use read, on PC files and on disc and tape images: the
// start of an input file, a DOS file given its header, and the header a file starts
// with. Nothing here prints: each step that can fail returns a Failure
// (app/jobs/failure.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/jobs/failure.hpp"
#include "app/jobs/request.hpp"
#include "header/amsdos_header.hpp"

// Appends the first `limit` bytes of the file `name` to `bytes`, and one more when
// it holds more (system/file_read.hpp). Only a file is read: anything else (a pipe,
// a device) and a file that cannot be read fail with status 1. The name "-" reads
// standard input, a pipe or a file, as readStandardInputFile does.
Check readInput(const std::string& name, std::size_t limit, std::vector<std::uint8_t>& bytes);

// Returns the message line of a file `name` longer than `limit` bytes.
std::string tooLong(const std::string& name, std::size_t limit);

// Returns the message line of a file `name` that holds `held` bytes after its
// header where the header says `length`.
std::string shorterThanItsHeader(const std::string& name, std::size_t held, std::size_t length);

// The warning line of what is odd about the header of the file `name`
// (headerOddity), or empty.
std::string headerWarning(const std::string& name, const AmsdosHeader& header);

// What --info shows of a header: its field lines, then a line that says so when its
// bytes 0 to 68 are all zero.
std::string headerInfoLines(const AmsdosHeader& header);

// The warning line of a file `name` put as it is whose bytes 0 to 68 are zero
// (isBlankHeader): the CPC will take its first 128 bytes for a header.
std::string blankHeaderWarning(const std::string& name);

// True when `bytes`, a file without a header, is a text as the CPC's ASCII files
// are: up to its first &1A (its end, for AMSDOS), only tabs, line ends (CR, LF) and
// bytes the CPC shows as characters (&20 and above); after it, &1A alone.
bool isCpcText(std::span<const std::uint8_t> bytes);

// The warning line of the file `name` of `bytes` put without a header, on a tape
// when `onTape` (where it becomes an ASCII file at address 0) or else on a disc
// (where RUN" cannot start it), naming --load=ADR; empty for a text (isCpcText).
std::string headerlessWarning(const std::string& name, std::span<const std::uint8_t> bytes,
                              bool onTape);

// A DOS file read for --load, with the header it is given.
struct LoadedDosFile {
    std::vector<std::uint8_t> data;
    AmsdosHeader header{};
    int sum = 0;          // the header's checksum
    std::string warning;  // a warning line to report (bytes past &FFFF), or empty
};

// What --load does before anything is written: reads the DOS file `dosName` into
// `loaded.data`, fills `loaded.header` with the values of `options` and the name
// `nameInHeader` (split by buildHeader's position rule), sets `loaded.sum` to its
// checksum and `loaded.warning` when the bytes run past &FFFF. Fails with status 1
// for a file that cannot be read or is longer than 65536 bytes, 3 (without --force)
// for one that already starts with a header (leadingHeader), unless its bytes 0 to
// 68 are all zero.
Check loadDosFile(const ScriptOptions& options, const std::string& dosName,
                  const std::string& nameInHeader, LoadedDosFile& loaded);

// Copies the header at the start of `bytes` (of the file `name`) into `header`.
// Fails with status 3 when the bytes are too few for the header rule (69) or its
// checksum does not hold (leadingHeader).
Check checkHeader(const std::string& name, std::span<const std::uint8_t> bytes,
                  AmsdosHeader& header);

// Sets `data` to the bytes that follow the header at the start of `bytes` (of the
// file `name`), exactly as many as the header says (headerFileLength): what --strip
// writes. Fails with status 3 when there is no header whose checksum holds
// (checkHeader) or when the bytes are fewer than the header says.
Check bytesAfterHeader(const std::string& name, std::span<const std::uint8_t> bytes,
                       std::span<const std::uint8_t>& data);
