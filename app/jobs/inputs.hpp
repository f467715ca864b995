// What the jobs of scripted use read, on PC files and on disc and tape images: the
// start of an input file, a DOS file given its header, the header a file starts
// with, and the hold on an image that a job changes. Nothing here prints: each
// returns a status (app/jobs/failure.hpp) and the reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/cli/options.hpp"
#include "header/amsdos_header.hpp"
#include "system/image_lock.hpp"

// Appends the first `limit` bytes of the file `name` to `bytes`, and one more when
// it holds more. Only a file is read: anything else (a pipe, a device) and a file
// that cannot be read give false with one message line in `message`.
bool readFileStart(const std::string& name, std::size_t limit, std::vector<std::uint8_t>& bytes,
                   std::string& message);

// Returns the message line of a file `name` longer than `limit` bytes.
std::string tooLong(const std::string& name, std::size_t limit);

// Returns the message line of a file `name` that holds `held` bytes after its
// header where the header says `length`.
std::string shorterThanItsHeader(const std::string& name, std::size_t held, std::size_t length);

// True when `bytes` start with what looksLikeAmsdosHeader takes for a header.
bool startsWithHeader(std::span<const std::uint8_t> bytes);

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
// checksum and `loaded.warning` when the bytes run past &FFFF. Returns EXIT_DONE, or
// the status with one message line in `message`: EXIT_FILE_FAILED for a file that
// cannot be read or is longer than 65536 bytes, EXIT_HEADER_MISMATCH (without
// --force) for one that already starts with a header.
int loadDosFile(const ScriptOptions& options, const std::string& dosName,
                const std::string& nameInHeader, LoadedDosFile& loaded, std::string& message);

// Copies the header at the start of `bytes` (of the file `name`) into `header`.
// Returns EXIT_DONE when its checksum holds; EXIT_HEADER_MISMATCH with one message
// line in `message` when the bytes are too few for a header or the checksum does not.
int checkHeader(const std::string& name, std::span<const std::uint8_t> bytes, AmsdosHeader& header,
                std::string& message);

// Sets `data` to the bytes that follow the header at the start of `bytes` (of the
// file `name`), exactly as many as the header says (headerFileLength): what --strip
// writes. Returns EXIT_DONE, or EXIT_HEADER_MISMATCH with one message line in
// `message` when there is no header whose checksum holds (checkHeader) or when the
// bytes are fewer than the header says.
int bytesAfterHeader(const std::string& name, std::span<const std::uint8_t> bytes,
                     std::span<const std::uint8_t>& data, std::string& message);

// Holds the image `name` in `lock` for a job that changes it, waiting for another
// writer. EXIT_DONE, or EXIT_FILE_FAILED with the message when the other writer
// keeps it past the wait or the system cannot lock it.
int holdImage(const std::string& name, ImageLock& lock, std::string& message);
