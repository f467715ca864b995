/*
 * Creates files through openat; O_CLOEXEC keeps their descriptors out of programs executed later.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include "system/exclusive_file.hpp"

int createExclusive(int folder, const std::string& name) {
    return openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  S_IRUSR | S_IWUSR);
}
