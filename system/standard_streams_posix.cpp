/*
 * Moves raw bytes through the standard descriptors, beneath stdio's buffers.
 */
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "system/standard_streams.hpp"
#include "system/write_all.hpp"

namespace {

constexpr std::size_t READ_CHUNK_SIZE = 65536;

}  // namespace

bool writeStandardOutput(std::span<const std::span<const std::uint8_t>> parts) {
    // Text still buffered would otherwise come out after the bytes written straight to the
    // descriptor.
    if (std::fflush(stdout) != 0) return false;
    return writeParts(STDOUT_FILENO, parts);
}

bool readStandardInput(std::size_t limit, std::vector<std::uint8_t>& bytes) {
    // With `limit` 10 and `bytes` empty, reading stops at 11: the eleventh byte tells the caller
    // of an excess.
    const std::size_t end = bytes.size() + limit + 1;
    while (bytes.size() < end) {
        const std::size_t start = bytes.size();
        bytes.resize(start + std::min(end - start, READ_CHUNK_SIZE));
        const ssize_t got = read(STDIN_FILENO, bytes.data() + start, bytes.size() - start);
        // Drops the unfilled tail, all of it after -1, so an interrupted read retries from
        // `start`.
        bytes.resize(start + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        if (got == 0) return true;
        if (got < 0 && errno != EINTR) return false;
    }
    return true;
}
