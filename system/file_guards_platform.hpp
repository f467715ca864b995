// What file_guards.cpp asks of each platform's file_guards source; the rest of
// the program uses file_guards.hpp alone.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>

// Returns the descriptor of the file open on `stream`.
int descriptorOf(std::FILE* stream);

// Writes `bytes` to the file open on `fd` from its start, cuts the file to their
// length and flushes it to the disc. False with errno when any of that fails.
// Async-signal-safe.
bool rewriteFile(int fd, std::span<const std::uint8_t> bytes);

// Removes the file `name` (relative to the folder open on `folder` on POSIX, a
// whole path on Windows); a failure is silent. Async-signal-safe.
void removeFileIn(int folder, const char* name);
