// The temporary file's name and its guard, shared by every platform.
#include "system/exclusive_file.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <random>

#include "system/fatal_signals.hpp"
#include "system/file_guards.hpp"

namespace {

// The generator of the names, seeded once a run: asking the system for a seed
// (std::random_device) costs more than writing a small file, and a run of
// --get makes one name a file.
std::minstd_rand& nameGenerator() {
    static std::minstd_rand random(static_cast<std::minstd_rand::result_type>(
        std::random_device{}() ^
        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count())));
    return random;
}

}  // namespace

std::string temporaryName() {
    char leaf[32];
    std::snprintf(leaf, sizeof leaf, ".gorbel-%06x.tmp",
                  static_cast<unsigned>(nameGenerator()() & 0xFFFFFFu));
    return leaf;
}

int createTemporaryFile(int folder, const std::string& prefix, std::string& name, int& guard) {
    guard = -1;
    for (int attempt = 0; attempt < TEMPORARY_NAME_TRIES; ++attempt) {
        name = prefix + temporaryName();
        // Held, so that no signal finds the file made and not yet guarded, nor
        // the guard on a name that another process may take.
        const SignalsHeld held;
        guard = guardTemporaryFile(folder, name);
        if (guard < 0) return -1;
        const int fd = createExclusive(folder, name);
        if (fd >= 0) return fd;
        const int error = errno;
        releaseTemporaryFile(guard);
        guard = -1;
        errno = error;
        if (error != EEXIST) return -1;
    }
    return -1;
}
