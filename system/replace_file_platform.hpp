// What replace_file.cpp asks of each platform's replace_file source; the rest of
// the program uses replace_file.hpp alone.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class ByteSource;

// What replaceWhole did: the file replaced, or where it failed.
enum class Replacement {
    Done,
    Folder,  // no new file could be made in the folder of the target (errno tells why)
    File,    // the target may not be written, or writing it failed (errno tells why)
};

// Writes the bytes of `bytes` to a new file beside `target` made by
// createTemporaryFile, and renames it to `target`, replacing the file of that
// name (a symbolic link named `target` is replaced, never followed). An existing
// file that the caller may not write (writeDenied) is not replaced. Before a
// byte is written the new file takes, through its descriptor, the permission
// bits of the file `model` (and, run as root, its owner and group), or those of
// a new file when `model` does not exist; an empty `model` is `target` itself.
// Its bytes reach the disc before the rename, and the rename before the function
// returns. On failure returns where it failed with errno telling why; the
// temporary file is removed and `target` is as it was.
Replacement replaceWhole(const std::string& target, const std::string& model, ByteSource& bytes);

// One file of replaceBatch: what to write, then what came of it.
struct BatchFile {
    std::string target;
    ByteSource* bytes;
    Replacement outcome = Replacement::Done;
    int error = 0;  // the errno of a failure
};

// Does for each file of `files` what replaceWhole does with an empty model, each
// file's outcome and error set as replaceWhole returns them. The targets are in
// one folder, by the same folder name, and are at most GUARDED_TEMPORARY_FILES
// (file_guards.hpp): where the system allows, the new files reach the disc
// together before the first rename, and the folder once after the last. A file
// that fails leaves the others to be written.
void replaceBatch(std::span<BatchFile> files);

// Writes the bytes of `bytes` to the temporary file open on `fd` (made by
// createTemporaryFile, guarded by `guard`), flushes it to the disc unless `flush`
// is false, and closes `fd`. On failure removes the temporary file and returns
// false with the errno of the first failure.
bool fillTemporaryFile(int fd, int guard, ByteSource& bytes, bool flush);
