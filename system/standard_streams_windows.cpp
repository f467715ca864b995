#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "system/standard_streams.hpp"
#include "system/write_all.hpp"

namespace {

constexpr std::size_t READ_CHUNK_SIZE = 65536;

}  // namespace

bool writeStandardOutput(std::span<const std::span<const std::uint8_t>> parts) {
    if (std::fflush(stdout) != 0) return false;
    // In text mode every 0x0A would go out as 0x0D 0x0A.
    if (_setmode(_fileno(stdout), _O_BINARY) == -1) return false;
    return writeParts(_fileno(stdout), parts);
}

bool readStandardInput(std::size_t limit, std::vector<std::uint8_t>& bytes) {
    // In text mode 0x0D 0x0A would come in as 0x0A, and 0x1A end the input.
    if (_setmode(_fileno(stdin), _O_BINARY) == -1) return false;
    const std::size_t end = bytes.size() + limit + 1;
    while (bytes.size() < end) {
        const std::size_t start = bytes.size();
        bytes.resize(start + std::min(end - start, READ_CHUNK_SIZE));
        const int got = _read(_fileno(stdin), bytes.data() + start,
                              static_cast<unsigned>(bytes.size() - start));
        bytes.resize(start + static_cast<std::size_t>(std::max(got, 0)));
        if (got == 0) return true;
        if (got < 0) return false;
    }
    return true;
}
