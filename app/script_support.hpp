// What the jobs of scripted use share, on PC files and on disc images: messages on
// standard error, reading input files, and the checks of a file's header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/script_options.hpp"
#include "header/amsdos_header.hpp"

// Writes "gorbel: " and the message line `message` to standard error, after what
// was written to standard output; names in it cannot drive the terminal.
void report(const std::string& message);

// report(message), then `status`.
int fail(int status, const std::string& message);

// Appends the first `limit` bytes of the file `name` to `bytes`, and one more when
// it holds more. Only a file is read: anything else (a pipe, a device) and a file
// that cannot be read give false with one message line in `message`.
bool readFileStart(const std::string& name, std::size_t limit, std::vector<std::uint8_t>& bytes,
                   std::string& message);

// The message lines of a file longer than `limit`, and of one that already has a
// header (--force).
std::string tooLong(const std::string& name, std::size_t limit);
std::string alreadyHasHeader(const std::string& name);

// True when `bytes` start with what looksLikeAmsdosHeader takes for a header.
bool startsWithHeader(const std::vector<std::uint8_t>& bytes);

// Warns on standard error when `size` bytes loaded at `load` run past &FFFF.
void warnPastEnd(const std::string& name, std::uint32_t load, std::size_t size);

// What --load does before anything is written: reads the DOS file `dosName` into
// `data`, refuses one longer than 65536 bytes or (without --force) one that
// already starts with a header, fills `header` with the values of `options` and
// the name `nameInHeader` (split by buildHeader's position rule), sets `sum` to
// its checksum and warns when the bytes run past &FFFF. EXIT_DONE, or the status
// after a message on standard error.
int prepareLoad(const ScriptOptions& options, const std::string& dosName,
                const std::string& nameInHeader, std::vector<std::uint8_t>& data,
                AmsdosHeader& header, int& sum);

// Copies the header at the start of `bytes` (of the file `name`) into `header`.
// EXIT_DONE when its checksum holds; EXIT_HEADER_MISMATCH with one message line
// when the bytes are too few for a header or the checksum does not hold.
int checkHeader(const std::string& name, const std::vector<std::uint8_t>& bytes,
                AmsdosHeader& header, std::string& message);

// The status of a run over several files, given the status so far and the next
// file's: a file that could not be read outweighs one without a header.
int worseStatus(int status, int next);
