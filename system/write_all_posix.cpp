/*
 * Sends bytes to a descriptor by repeating write or writev until nothing is left, with the sync
 * and the close as separate calls. Nothing is undone on failure: bytes taken by earlier calls stay
 * written.
 */
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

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

bool writeParts(int fd, std::span<const std::span<const std::uint8_t>> parts) {
    std::vector<iovec> pending;
    pending.reserve(parts.size());
    for (const std::span<const std::uint8_t> part : parts) {
        // Empty parts are left out: a writev of nothing but empty entries would return 0, which
        // the loop takes for a failure.
        if (!part.empty()) {
            pending.push_back({const_cast<std::uint8_t*>(part.data()), part.size()});
        }
    }
    std::size_t first = 0;
    while (first < pending.size()) {
        // writev refuses more than IOV_MAX entries in one call.
        const std::size_t count = std::min<std::size_t>(pending.size() - first, IOV_MAX);
        const ssize_t written = writev(fd, &pending[first], static_cast<int>(count));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        // A short write ends inside some part: the rest of it goes next.
        auto left = static_cast<std::size_t>(written);
        // With parts of 4 and 6 bytes and 7 written, the first is passed, left becomes 3, and the
        // second goes on from its byte 3 with 3 to go.
        while (first < pending.size() && left >= pending[first].iov_len) {
            left -= pending[first].iov_len;
            ++first;
        }
        if (left > 0) {
            pending[first].iov_base = static_cast<std::uint8_t*>(pending[first].iov_base) + left;
            pending[first].iov_len -= left;
        }
    }
    return true;
}

bool flushToDisc(int fd) { return fsync(fd) == 0; }

bool closeDescriptor(int fd) { return close(fd) == 0; }
