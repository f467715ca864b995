// Writing a file so that it appears whole or not at all.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Writes the bytes of `parts`, one after the other, to the file `name` (to the file
// that `name` points to, when it is a symbolic link): first to a new temporary file
// beside it, which is written, flushed and closed, then renamed into place with the
// permissions of the file it replaces. On failure returns false with one line in
// `message` naming `name` and giving the reason; the temporary file is removed and
// the file `name` is as it was. A pipe or a device (even behind a link) is never
// replaced: that is a failure too.
bool replaceFile(const std::string& name, const std::vector<std::span<const std::uint8_t>>& parts,
                 std::string& message);

// The system's text for the error number `error`, such as "No space left on device".
std::string reasonText(int error);
