// The state of the file guards, shared by every platform: it changes only while
// the signals are held, so that an undo step never sees it half changed.
#include "system/file_guards.hpp"

#include <cerrno>
#include <cstring>

#include "system/fatal_signals.hpp"
#include "system/file_guards_platform.hpp"

namespace {

int originalFd = -1;  // -1: no original bytes to put back
std::span<const std::uint8_t> originalBytes;

// A temporary file to remove, in fixed storage: the handler may not allocate.
struct GuardedTemporary {
    int folder = -1;
    bool pending = false;
    char name[260] = {};  // Windows' MAX_PATH, the longest path it makes
};

GuardedTemporary temporaries[GUARDED_TEMPORARY_FILES] = {};

void putBytesBackStep() {
    if (originalFd >= 0) rewriteFile(originalFd, originalBytes);
}

void removeTemporaryStep() {
    for (const GuardedTemporary& temporary : temporaries) {
        if (temporary.pending) removeFileIn(temporary.folder, temporary.name);
    }
}

bool isGuard(int guard) { return guard >= 0 && guard < GUARDED_TEMPORARY_FILES; }

}  // namespace

void guardOriginalBytes(std::FILE* stream, std::span<const std::uint8_t> bytes) {
    setUndoStep(UndoStep::PutBytesBack, putBytesBackStep);
    const SignalsHeld held;
    originalBytes = bytes;
    originalFd = descriptorOf(stream);
}

void releaseOriginalBytes() {
    const SignalsHeld held;
    originalFd = -1;
}

bool putOriginalBytesBack() {
    const SignalsHeld held;
    const bool back = originalFd < 0 || rewriteFile(originalFd, originalBytes);
    originalFd = -1;
    return back;
}

int guardTemporaryFile(int folder, const std::string& name) {
    if (name.size() >= sizeof temporaries[0].name) {
        errno = ENAMETOOLONG;
        return -1;
    }
    setUndoStep(UndoStep::RemoveTemporaryFile, removeTemporaryStep);
    const SignalsHeld held;
    for (int guard = 0; guard < GUARDED_TEMPORARY_FILES; ++guard) {
        GuardedTemporary& temporary = temporaries[guard];
        if (temporary.pending) continue;
        std::memcpy(temporary.name, name.c_str(), name.size() + 1);
        temporary.folder = folder;
        temporary.pending = true;
        return guard;
    }
    errno = EMFILE;
    return -1;
}

void releaseTemporaryFile(int guard) {
    if (!isGuard(guard)) return;
    const SignalsHeld held;
    temporaries[guard].pending = false;
}

void removeTemporaryFile(int guard) {
    if (!isGuard(guard)) return;
    const int savedErrno = errno;
    const SignalsHeld held;
    GuardedTemporary& temporary = temporaries[guard];
    if (temporary.pending) removeFileIn(temporary.folder, temporary.name);
    temporary.pending = false;
    errno = savedErrno;
}
