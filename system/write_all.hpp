// Writing a whole byte span to an open file descriptor.
#pragma once

#include <cstdint>
#include <span>

// Writes every byte of `bytes` to the descriptor `fd`, going on after an
// interruption and after a short write. False with errno when a write fails or
// takes nothing. Async-signal-safe, so that an undo step may use it.
bool writeAll(int fd, std::span<const std::uint8_t> bytes);
