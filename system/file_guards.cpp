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

int temporaryFolder = -1;
bool temporaryPending = false;
char temporaryName[260] = {};  // Windows' MAX_PATH, the longest path it makes

void putBytesBackStep() {
    if (originalFd >= 0) rewriteFile(originalFd, originalBytes);
}

void removeTemporaryStep() {
    if (temporaryPending) removeFileIn(temporaryFolder, temporaryName);
}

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

bool guardTemporaryFile(int folder, const std::string& name) {
    if (name.size() >= sizeof temporaryName) {
        errno = ENAMETOOLONG;
        return false;
    }
    setUndoStep(UndoStep::RemoveTemporaryFile, removeTemporaryStep);
    const SignalsHeld held;
    std::memcpy(temporaryName, name.c_str(), name.size() + 1);
    temporaryFolder = folder;
    temporaryPending = true;
    return true;
}

void releaseTemporaryFile() {
    const SignalsHeld held;
    temporaryPending = false;
}

void removeTemporaryFile() {
    const int savedErrno = errno;
    const SignalsHeld held;
    removeTemporaryStep();
    temporaryPending = false;
    errno = savedErrno;
}
