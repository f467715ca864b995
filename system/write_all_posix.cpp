#include <unistd.h>

#include <cerrno>

#include "system/write_all.hpp"

bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        // A write that takes nothing would take nothing again.
        if (written <= 0) return false;
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

bool flushToDisc(int fd) { return fsync(fd) == 0; }

bool closeDescriptor(int fd) { return close(fd) == 0; }
