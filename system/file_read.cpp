#include "system/file_read.hpp"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "system/file_query.hpp"
#include "system/safe_open.hpp"

namespace {

constexpr std::size_t READ_CHUNK_SIZE = 65536;

// Appends up to `count` bytes of `stream` to `bytes`; fewer at the end of the file.
// The first read asks for `expected` bytes, the file's size, and one more, so that
// a small file costs no more than its size and its end is seen at once; a file
// that grew meanwhile is read on by chunks. False with errno on a read error.
bool readUpTo(std::FILE* stream, std::size_t count, std::size_t expected,
              std::vector<std::uint8_t>& bytes) {
    const std::size_t end = bytes.size() + count;
    std::size_t chunk = std::min(expected + 1, count);
    bytes.reserve(bytes.size() + chunk);
    for (; bytes.size() < end; chunk = READ_CHUNK_SIZE) {
        const std::size_t start = bytes.size();
        const std::size_t wanted = std::min(end - start, chunk);
        bytes.resize(start + wanted);
        const std::size_t got = std::fread(bytes.data() + start, 1, wanted, stream);
        bytes.resize(start + got);
        if (got == wanted) continue;
        return !std::ferror(stream);
    }
    return true;
}

}  // namespace

ReadOutcome readFileStart(const std::string& name, std::size_t limit,
                          std::vector<std::uint8_t>& bytes, int& error) {
    bool notFile = fileKind(name, true) == FileKind::Other;
    FileStream stream(notFile ? nullptr : openInput(name, notFile));
    if (notFile) return ReadOutcome::NotAFile;
    if (!stream) {
        error = errno;
        return ReadOutcome::Failed;
    }
    std::error_code sizeError;
    const std::uintmax_t size = std::filesystem::file_size(name, sizeError);
    const std::size_t expected =
        sizeError ? 0 : static_cast<std::size_t>(std::min<std::uintmax_t>(size, limit));
    if (readUpTo(stream.get(), limit + 1, expected, bytes)) return ReadOutcome::Read;
    error = errno;
    return ReadOutcome::Failed;
}
