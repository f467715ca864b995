// The guards that a signal ending the program honours before the program ends
// (fatal_signals.hpp): the bytes of a file put back in it, and a temporary file
// removed. Each guard holds one file at a time.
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

// Until releaseTemporaryFile or removeTemporaryFile, a signal that ends the
// program first removes the file `name`: a name in the folder open on the
// descriptor `folder` where files are made relative to a folder (POSIX), the
// file's whole path where they are not (Windows, where `folder` is not used).
// The name is copied, so that the signal handler needs no allocation; false with
// ENAMETOOLONG, and nothing guarded, when it is too long to copy.
bool guardTemporaryFile(int folder, const std::string& name);

// Ends the guard of guardTemporaryFile: the file stays where it is (renamed
// into place, typically).
void releaseTemporaryFile();

// Removes the guarded temporary file now and ends the guard; nothing when none
// is guarded. errno is kept as it is found.
void removeTemporaryFile();
