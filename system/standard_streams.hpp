// Standard input and output as a job's file, named "-" as Unix tools name them.
// A stream is no file: what goes to it cannot be written whole or not at all, and
// what comes from it cannot be measured first; these read and write it as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// The name that stands for standard input, where a job reads a file, or standard
// output, where it writes one.
inline constexpr std::string_view STANDARD_STREAM = "-";

// True when `name` is STANDARD_STREAM.
constexpr bool isStandardStream(std::string_view name) { return name == STANDARD_STREAM; }

// Writes every byte of `parts`, one part after the other, to standard output as
// they are (no line end translated), after what the program's text output holds.
// False with errno when a write fails (a reader gone, a full disc).
bool writeStandardOutput(std::span<const std::span<const std::uint8_t>> parts);

// Appends what standard input holds to `bytes`, up to its end: at most `limit`
// bytes, and one more when it holds more. False with errno when a read fails.
bool readStandardInput(std::size_t limit, std::vector<std::uint8_t>& bytes);
