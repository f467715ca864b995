// What replace_file.cpp asks of each platform's replace_file source; the rest of
// the program uses replace_file.hpp alone.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

using ByteParts = std::span<const std::span<const std::uint8_t>>;

// What replaceWhole did: the file replaced, or where it failed.
enum class Replacement {
    Done,
    Folder,  // no new file could be made in the folder of the target (errno tells why)
    File,    // the target may not be written, or writing it failed (errno tells why)
};

// Writes `parts`, one after the other, to a new file beside `target` made by
// createTemporaryFile, and renames it to `target`, replacing the file of that
// name (a symbolic link named `target` is replaced, never followed). An existing
// file that the caller may not write (writeDenied) is not replaced. Before a
// byte is written the new file takes, through its descriptor, the permission
// bits of the file `model` (and, run as root, its owner and group), or those of
// a new file when `model` does not exist; an empty `model` is `target` itself.
// Its bytes reach the disc before the rename, and the rename before the function
// returns. On failure returns where it failed with errno telling why; the
// temporary file is removed and `target` is as it was.
Replacement replaceWhole(const std::string& target, const std::string& model, ByteParts parts);

// Writes `parts`, one after the other, to the temporary file open on `fd` (made
// by createTemporaryFile), flushes it to the disc and closes `fd`. On failure
// removes the temporary file and returns false with the errno of the first
// failure.
bool fillTemporaryFile(int fd, ByteParts parts);
