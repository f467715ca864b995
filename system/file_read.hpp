// Reading an input file: a stream that closes itself, and the start of a file read
// in one go, never waiting on a pipe or a device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileStream = std::unique_ptr<std::FILE, FileCloser>;

enum class ReadOutcome {
    Read,
    NotAFile,  // a folder, a pipe, a device or a socket
    Failed,    // the error number says why
};

// Appends the first `limit` bytes of the file `name` to `bytes`, and one more when
// it holds more. Only a file is read: anything else (a pipe, a device) is NotAFile,
// refused before it is opened, so that no device sees an open, or by the open when
// it was put there after that look. Failed, with the error number in `error`, when
// it cannot be opened or read.
ReadOutcome readFileStart(const std::string& name, std::size_t limit,
                          std::vector<std::uint8_t>& bytes, int& error);
