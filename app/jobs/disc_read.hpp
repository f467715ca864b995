// The disc jobs that only read an image (--disc): the listing, files taken off it
// and their headers shown. They take no hold: the image is replaced by a rename, so
// they read the old image or the new one, whole.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "app/jobs/disc_common.hpp"
#include "app/jobs/failure.hpp"
#include "app/jobs/request.hpp"

// --cat[=tsv]: the files of the disc, sorted by name, and its free space.
ExitStatus listDisc(const ScriptOptions& options);

// --get: one file to FILE or here, or several NAMEs, patterns or --to into a folder.
ExitStatus getFromDisc(const ScriptOptions& options);

// --info NAME...: the header fields of each file named.
ExitStatus showDiscHeaders(const ScriptOptions& options);

// --list NAME...: the BASIC program of each file named, as LIST shows it; files
// named as --info names them.
ExitStatus listDiscPrograms(const ScriptOptions& options);

// One file that --get takes into a folder: its name there and its bytes, or why
// it cannot be written.
struct FileToGet {
    std::string output;
    ByteBuffer bytes;
    Check failure;
};

// What --get asks of the folder it writes into, so that its plan can be tried on
// folders of any kind.
struct GetFolder {
    // Writes `files` whole, flushed to the disc together; returns, for each file in
    // its order, the message line of its failure, empty for a file written.
    std::function<std::vector<std::string>(std::span<const FileToGet* const> files)> write;
    // True when the two names denote one file now.
    std::function<bool(const std::string& first, const std::string& second)> sameFile;
};

// Writes each of `files` (in the order named) that holds no failure into `folder`,
// and sets the failure of each that cannot be written. They go out together, but a
// folder where names differ in case only (Windows, macOS) takes two such names for
// one file: a file whose name, letters of either case alike, is one of those
// waiting waits for them to be written, and is refused (status 1) when it is one
// file with one written before it in the call, which it would replace.
void writeIntoFolder(std::vector<FileToGet>& files, const GetFolder& folder);
