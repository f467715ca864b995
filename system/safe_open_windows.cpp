// Opening by name on Windows, whose folders have no sticky bit: a name is opened
// as fopen opens it.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>

#include "system/safe_open.hpp"

std::FILE* openStream(const std::string& name, OpenFor purpose, OpenOutcome& outcome) {
    outcome = OpenOutcome::Failed;
    std::FILE* stream = nullptr;
    if (purpose == OpenFor::Reading) {
        stream = std::fopen(name.c_str(), "rb");
    } else {
        // No fopen mode reads and writes, creates a missing file and leaves an existing one whole:
        // "r+b" fails on a missing file, "w+b" empties it.
        const int fd = _open(name.c_str(), _O_RDWR | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd < 0) return nullptr;
        stream = _fdopen(fd, "r+b");
        // Without a stream the descriptor is still open here, and closing it may change errno.
        if (stream == nullptr) {
            const int savedErrno = errno;
            _close(fd);
            errno = savedErrno;
        }
    }
    if (stream != nullptr) outcome = OpenOutcome::Opened;
    return stream;
}

std::FILE* openInput(const std::string& name, bool& notAFile) {
    notAFile = false;
    return std::fopen(name.c_str(), "rb");
}

bool emptyFile(std::FILE* stream) {
    // Flushed first, or bytes still buffered could reach the file after the cut.
    if (std::fflush(stream) != 0 || _chsize(_fileno(stream), 0) != 0) return false;
    std::rewind(stream);
    return true;
}
