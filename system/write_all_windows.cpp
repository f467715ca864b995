/*
 * Sends bytes to a descriptor through the C runtime's _write, in chunks that its int result can
 * count, with commit and close as separate calls.
 */
#include <io.h>

#include "system/write_all.hpp"

bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
    // _write takes an unsigned count and gives an int back.
    constexpr std::size_t LARGEST_WRITE = 0x40000000u;
    while (!bytes.empty()) {
        const std::size_t chunk = bytes.size() < LARGEST_WRITE ? bytes.size() : LARGEST_WRITE;
        const int written = _write(fd, bytes.data(), static_cast<unsigned>(chunk));
        if (written <= 0) return false;
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

bool writeParts(int fd, std::span<const std::span<const std::uint8_t>> parts) {
    // One part at a time, so a failure leaves the earlier parts written; an empty part makes no
    // call.
    for (const std::span<const std::uint8_t> part : parts) {
        if (!writeAll(fd, part)) return false;
    }
    return true;
}

bool flushToDisc(int fd) { return _commit(fd) == 0; }

bool closeDescriptor(int fd) { return _close(fd) == 0; }
