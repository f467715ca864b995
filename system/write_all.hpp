// Writing to an open file descriptor: every byte, then to the disc, and its close.
#pragma once

#include <cstdint>
#include <span>

// Writes every byte of `bytes` to the descriptor `fd`, going on after an
// interruption and after a short write. False with errno when a write fails or
// takes nothing. Async-signal-safe, so that an undo step may use it.
bool writeAll(int fd, std::span<const std::uint8_t> bytes);

// Writes every byte of `parts`, one part after the other, to the descriptor `fd`,
// as writeAll does (on POSIX in as few calls as the system takes: one for a
// small file, whatever its number of parts). False with errno when a write
// fails or takes nothing.
bool writeParts(int fd, std::span<const std::span<const std::uint8_t>> parts);

// Flushes the file open on `fd` to the disc. False with errno when it fails.
bool flushToDisc(int fd);

// Closes the descriptor `fd`, which is closed whatever the result. False with
// errno when the system reports a failure (a delayed write error, typically).
bool closeDescriptor(int fd);
