// The image files of the disc and tape jobs, handled alike: the hold of a writer,
// the image read whole within its size, written back whole, never written over by
// a file taken off it, the rule for names of files taken off it, and for names
// that gorbel makes up.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/jobs/failure.hpp"
#include "system/image_lock.hpp"
#include "system/replace_file.hpp"

enum class ImageKind { Disc, Tape };

// Returns the message line "IMAGE : REASON" of a fault of the image `image`.
std::string imageLine(const std::string& image, const std::string& reason);

// Holds the image `name` in `lock` for a job that changes it, waiting for another
// writer; one that is missing is held too when the job `mayCreate` it (lockImage).
// Fails with status 1 when the other writer or another program keeps it past the
// wait, the system cannot lock it, the writer would refuse to replace it (a folder,
// a symbolic link, a pipe: replaceRefusal), or the image has several names (hard
// links) that its replacement would split, unless `force`; status 2 for "-", a
// stream, which can be read as an image but not changed.
Check holdImage(const std::string& name, bool mayCreate, bool force, ImageLock& lock);

// Fails with status 1 when the file `name`, which a job is about to replace, has
// several names (hard links): the new file would take only `name`, and the others
// would keep the old bytes. None when `force`, when `name` has one name or none, or
// is standard output ("-").
Check notSplit(const std::string& name, bool force);

// Reads the image `name` of `kind` whole into `bytes`. `exists` tells whether there
// was one to read; a missing or empty image (nothing was ever written in it) is no
// failure when `mayBeMissing`, and none. Fails with status 1 when it cannot be read, 5
// when it is larger than any image of its kind.
Check readImage(const std::string& name, ImageKind kind, bool mayBeMissing,
                std::vector<std::uint8_t>& bytes, bool& exists);

// Writes `parts`, one after the other, over the file `name`, whole or not at all
// (system/replace_file.hpp); fails with status 1. The name "-" writes them to
// standard output (writeStandardOutputFile), which no whole-or-nothing holds. With
// Existing::Keep, for a name made up, what has the name when the file would take
// it is left as it is, a failure of status 5 as checkMadeUpName gives.
Check writeWhole(const std::string& name, const std::vector<std::span<const std::uint8_t>>& parts,
                 Existing existing = Existing::Replace);

// As writeWhole, the bytes taken from `bytes` a piece at a time as they are made.
Check writeWholeFrom(const std::string& name, ByteSource& bytes);

// The image `image` of `kind` as a file that what a job takes off it never replaces,
// under any name: the image would lose every other file it holds.
SparedFile spareImage(const std::string& image, ImageKind kind);

// Fails with status 1 when `output` denotes the file `spared` now, as replaceFiles
// tells it: for a file written as it is made, which no writer can look at first.
// Standard output ("-") is never the file.
Check notSpared(const std::string& output, const SparedFile& spared);

// As writeWhole, but fails with status 1 when `name` denotes the file `spared`, or
// has several names unless `force` (notSplit); standard output ("-") never does.
Check writeSparing(const std::string& name, const std::vector<std::span<const std::uint8_t>>& parts,
                   const SparedFile& spared, bool force, Existing existing = Existing::Replace);

// True when `name`, a file's name on an image, can name a file here as it is, on
// every system: printable ASCII without / \ : * ? " < > |, no space at either end,
// and no leading dot (which hides a file, and makes "." and "..").
bool isFileNameHere(std::string_view name);

// Returns the message line of a file whose name on the image, `name`, can name no
// file here, when the call gives none of its own (--get NAME FILE).
std::string noFileNameHere(const std::string& name);

// Fails with status 1 when `folder`, the one --get writes into (--to), is none: it
// is missing, another kind of file, or a link another user planted.
Check checkFolderTo(const std::string& folder);

// Fails with status 5 when a file, a folder or a link has the name `output`, which
// gorbel made up rather than the user typed (the extension --get adds to a tape's
// name, the name --tokenise gives a program), unless `force`: such a name never
// replaces a file. On a file system blind to case, `loader.BAS` names `loader.bas`.
Check checkMadeUpName(const std::string& output, bool force);
