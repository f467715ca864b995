// The file guards' system calls on POSIX systems: lseek, write, ftruncate, fsync
// and unlinkat, all async-signal-safe.
#include <fcntl.h>
#include <unistd.h>

#include "system/file_guards_platform.hpp"
#include "system/write_all.hpp"

int descriptorOf(std::FILE* stream) { return fileno(stream); }

bool rewriteFile(int fd, std::span<const std::uint8_t> bytes) {
    return lseek(fd, 0, SEEK_SET) == 0 && writeAll(fd, bytes) &&
           ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 && fsync(fd) == 0;
}

void removeFileIn(int folder, const char* name) { unlinkat(folder, name, 0); }
