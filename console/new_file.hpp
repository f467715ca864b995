// The file operations that differ by platform (implemented beside each platform's
// console): putting a new file in the place of another, whole and on the disc, and
// what a signal that ends the program must first undo.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

using ByteParts = std::span<const std::span<const std::uint8_t>>;

// What replaceWhole did: the file replaced, or where it failed.
enum class Replacement {
    Done,
    Folder,  // no new file could be made in the folder of the target (errno tells why)
    File,    // the target may not be written, or writing it failed (errno tells why)
};

// Writes `parts`, one after the other, to a new file beside `target` under a
// temporary name of fixed length, and renames it to `target`, replacing the file
// of that name (a symbolic link named `target` is replaced, never followed). An
// existing file that the caller may not write (writeDenied) is not replaced.
// The new file is created exclusively, readable and writable by its owner alone;
// before a byte is written it takes, through its descriptor, the permission bits
// of the file `model` (and, run as root, its owner and group), or those of a new
// file when `model` does not exist. An empty `model` is `target` itself. Its bytes
// reach the disc before the rename, and the rename before the function returns.
// On failure returns where it failed with errno telling why; the temporary file
// is removed and `target` is as it was. A signal that ends the program meanwhile
// (Ctrl-C, SIGTERM, SIGHUP...) removes the temporary file before the program ends.
Replacement replaceWhole(const std::string& target, const std::string& model, ByteParts parts);

// The error number that opening the existing file `name` for writing would give
// the caller (EACCES for a file of mode 0444 but to root, EROFS, EPERM), without
// opening it; 0 when it may, or when `name` denotes no file.
int writeDenied(const std::string& name);

// Until releaseOriginalBytes, a signal that ends the program first puts `bytes`
// back into the file open on `stream`: written from its start, the file cut to
// their length and flushed to the disc. `bytes` must stay as they are until then.
void guardOriginalBytes(std::FILE* stream, std::span<const std::uint8_t> bytes);

// Ends the guard of guardOriginalBytes: the file keeps what it holds.
void releaseOriginalBytes();

// Puts the guarded bytes back now, as a signal would, and ends the guard. True
// when none were guarded or all are back on the disc; false with errno otherwise.
bool putOriginalBytesBack();
