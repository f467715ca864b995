// What replace_file.cpp asks of each platform's replace_file source; the rest of
// the program uses replace_file.hpp alone.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "system/replace_file.hpp"

using ByteParts = std::span<const std::span<const std::uint8_t>>;

// What the writer did with a file: replaced it, or why not.
enum class Replacement {
    Done,
    Folder,         // no new file could be made in the folder of the target (errno tells why)
    File,           // the target may not be written, or writing it failed (errno tells why)
    Link,           // the target is a symbolic link, never followed
    NotAFile,       // the target is a pipe, a device or a socket, never replaced
    Spared,         // the target is the file the caller spares, under whatever name
    PlantedFolder,  // the target's folder is another user's link in a shared folder
    Exists          // something has the target's name, and the file keeps it (Existing::Keep)
};

// One file of replaceBatch: what to write, then what came of it.
struct BatchFile {
    std::string target;
    ByteParts parts;
    // The file whose permission bits (and, run as root, owner and group) the
    // new file takes; empty: the target's, or a new file's when there is none.
    std::string model;
    Replacement outcome = Replacement::Done;
    int error = 0;  // the errno of a Folder or File failure
    // Where set, the bytes are its pieces as they are made, and `parts` is not used.
    ByteSource* pieces = nullptr;
    // Keep: the target is written only where nothing has its name, up to the instant
    // it takes it.
    Existing existing = Existing::Replace;
};

// Writes the bytes of `file` to `fd`: its pieces, one after the other as they are
// made, or its parts (writeParts). False with errno when a write fails; no piece is
// asked for after it.
bool writeBytes(int fd, const BatchFile& file);

// Writes each file of `files` whole or not at all: its `parts`, one after the
// other, go to a new file in the folder of its target, which takes the
// attributes of its model before a byte is written, reaches the disc, and then
// takes the target's name, replacing the file of that name; the folder reaches
// the disc after. The targets are in one folder, by the same folder name, and
// are at most GUARDED_TEMPORARY_FILES (file_guards.hpp): where the system
// allows, the new files reach the disc together before the first takes its
// name, and the folder once after the last. A target that is a symbolic link, a
// folder, a pipe or a device, the file `spared` (when not empty) under any name,
// or a file that the caller may not write (writeDenied) is not replaced; nor is
// any target of a folder whose name ends in another user's link in a shared
// folder, nor anything at all under the name of a target that keeps what it finds
// (Existing::Keep), even when it appears while the new file is written. Each file's outcome and
// error tell what came of it; a file that fails leaves the others to be written, and a signal that
// ends the program meanwhile leaves no new file but those whole and in place.
void replaceBatch(std::span<BatchFile> files, const std::string& spared);

// Writes the bytes of `file` (writeBytes) to the temporary file open on `fd` (made
// by createTemporaryFile, guarded by `guard`), flushes it to the disc unless
// `flush` is false, and closes `fd`. On failure removes the temporary file and
// returns false with the errno of the first failure.
bool fillTemporaryFile(int fd, int guard, const BatchFile& file, bool flush);

// What `target` is found to be by its name, before it is written: Done when
// replaceBatch may replace it (a regular file that the caller may write, not
// `spared`) or it is missing, else the refusal, with `error` set for a File one.
Replacement lookByName(const std::string& target, const std::string& spared, int& error);
