// Creating a file that did not exist before, and a temporary file so created.
#pragma once

#include <string>

// Creates the file `name` (relative to the folder open on the descriptor `folder`
// where files are made relative to a folder, POSIX; a whole path on Windows,
// where `folder` is not used), open for writing only, readable and writable by
// its owner alone. Fails with EEXIST when anything has that name already, a
// symbolic link included, which is never followed. Returns its descriptor, or -1
// with errno.
int createExclusive(int folder, const std::string& name);

// How many fresh temporary names a writer tries before it gives up (EEXIST).
constexpr int TEMPORARY_NAME_TRIES = 16;

// Returns a fresh temporary file name, `.gorbel-XXXXXX.tmp` (X a hexadecimal
// digit), the same length whatever it names.
std::string temporaryName();

// Creates, by createExclusive, a new file of a fresh name `.gorbel-XXXXXX.tmp`
// (X a hexadecimal digit) put after `prefix` (on Windows the folder's path with
// its separator, empty for the current folder; on POSIX empty), and guards it
// for removal on a signal (file_guards.hpp) from the moment it exists. Returns
// its descriptor with its name in `name` and its guard in `guard`; -1 with errno
// and `guard` -1 when none can be made: the error of the creation, EEXIST when
// 16 fresh names were taken, ENAMETOOLONG when the name is too long to guard,
// EMFILE when the guard holds as many files as it can.
int createTemporaryFile(int folder, const std::string& prefix, std::string& name, int& guard);
