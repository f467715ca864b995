// The file guards' calls on Windows, through the C run-time's descriptors.
#include <io.h>
#include <stdio.h>

#include "system/file_guards_platform.hpp"
#include "system/write_all.hpp"

int descriptorOf(std::FILE* stream) { return _fileno(stream); }

bool rewriteFile(int fd, std::span<const std::uint8_t> bytes) {
    return _lseek(fd, 0, SEEK_SET) == 0 && writeAll(fd, bytes) &&
           _chsize(fd, static_cast<long>(bytes.size())) == 0 && _commit(fd) == 0;
}

// Windows names files by path alone: the folder is already in `name`.
void removeFileIn(int /*folder*/, const char* name) { _unlink(name); }
