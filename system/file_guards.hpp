// The guards that a signal ending the program honours before the program ends
// (fatal_signals.hpp): the bytes of a file put back in it, and temporary files
// removed. The guard of the bytes holds one file at a time, the guard of the
// temporary files up to GUARDED_TEMPORARY_FILES at once.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

// Until releaseOriginalBytes, a signal that ends the program first puts `bytes`
// back into the file open on `stream`: written from its start, the file cut to
// their length and flushed to the disc. `bytes` must stay as they are until then.
void guardOriginalBytes(std::FILE* stream, std::span<const std::uint8_t> bytes);

// Ends the guard of guardOriginalBytes: the file keeps what it holds.
void releaseOriginalBytes();

// Puts the guarded bytes back now, as a signal would, and ends the guard. True
// when none were guarded or all are back on the disc; false with errno otherwise.
bool putOriginalBytesBack();

// How many temporary files the guard holds at once: a disc's 64 files, each
// flushed to the disc with the others before any is renamed into place.
constexpr int GUARDED_TEMPORARY_FILES = 64;

// Until releaseTemporaryFile or removeTemporaryFile of the guard returned, a
// signal that ends the program first removes the file `name`: a name in the
// folder open on the descriptor `folder` where files are made relative to a
// folder (POSIX), the file's whole path where they are not (Windows, where
// `folder` is not used). The name is copied into fixed storage, so that the
// signal handler needs no allocation. Returns the guard, 0 or more; -1 with
// errno, and nothing guarded, when the name is too long to copy (ENAMETOOLONG)
// or GUARDED_TEMPORARY_FILES files are guarded already (EMFILE).
int guardTemporaryFile(int folder, const std::string& name);

// Ends the guard `guard` of guardTemporaryFile: the file stays where it is
// (renamed into place, typically). Nothing for a guard that holds no file (-1).
void releaseTemporaryFile(int guard);

// Removes the temporary file of the guard `guard` now and ends the guard;
// nothing when it holds none (-1). errno is kept as it is found.
void removeTemporaryFile(int guard);
