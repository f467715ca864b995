// The image is locked with flock, which the kernel gives back when the process
// ends. A lock lives on a file, and a writer replaces the image by a new file:
// a lock taken on the image is kept only once the name is seen to denote still
// the file locked. An image still to be made has no file to lock: its folder is
// locked instead, and kept only while the name still denotes nothing. No lock
// file is ever made.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "system/image_lock.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// How often a waiting writer tries again: a writer holds an image for a few
// milliseconds, and trying costs one system call.
constexpr int RETRY_MILLISECONDS = 15;

std::string folderOf(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : name.substr(0, slash);
}

bool sameFile(const struct stat& first, const struct stat& second) {
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool nothingNamed(const std::string& name) {
    struct stat status {};
    return lstat(name.c_str(), &status) != 0 && errno == ENOENT;
}

// What to lock for `name` now: the image, or its folder when there is no image.
// -1 when there is nothing that can be locked, or with errno EAGAIN when another
// writer made the image between two looks at it, so that it is looked at again.
int openWhatToLock(const std::string& name, bool& folder) {
    struct stat status {};
    folder = stat(name.c_str(), &status) != 0;
    if (folder && !nothingNamed(name)) {
        // Either made meanwhile, or a link that leads nowhere, which stays so.
        struct stat again {};
        errno = stat(name.c_str(), &again) == 0 ? EAGAIN : ENOENT;
        return -1;
    }
    if (folder) return open(folderOf(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // No file to lock (a folder, a pipe): an errno of its own, so that one left by
    // an earlier look (EAGAIN) does not send the caller round again.
    if (!S_ISREG(status.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    // Without O_NONBLOCK, a pipe put there meanwhile would keep the open waiting.
    return open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// True once `fd`, locked, is still what `name` needs locked.
bool stillWhatToLock(int fd, const std::string& name, bool folder) {
    if (folder) return nothingNamed(name);
    struct stat locked {};
    struct stat named {};
    return fstat(fd, &locked) == 0 && stat(name.c_str(), &named) == 0 && sameFile(locked, named);
}

enum class Wait { Locked, TimedOut, Failed };

Wait lockBefore(int fd, Clock::time_point deadline) {
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) return Wait::Failed;
        if (Clock::now() >= deadline) return Wait::TimedOut;
        poll(nullptr, 0, RETRY_MILLISECONDS);
    }
    return Wait::Locked;
}

}  // namespace

ImageLock::~ImageLock() {
    if (handle_ >= 0) close(static_cast<int>(handle_));
}

LockOutcome lockImage(const std::string& name, ImageLock& lock, std::string& reason,
                      std::chrono::milliseconds wait) {
    const Clock::time_point deadline = Clock::now() + wait;
    for (;;) {
        bool folder = false;
        const int fd = openWhatToLock(name, folder);
        // An image removed between its stat and its open, or made between two
        // looks at its name, is looked at again.
        if (fd < 0 && (errno == EAGAIN || (errno == ENOENT && !folder))) {
            if (Clock::now() < deadline) continue;
            return LockOutcome::InUse;
        }
        if (fd < 0) return LockOutcome::Held;
        const Wait waited = lockBefore(fd, deadline);
        if (waited == Wait::Locked && stillWhatToLock(fd, name, folder)) {
            lock.handle_ = fd;
            return LockOutcome::Held;
        }
        const int error = errno;
        close(fd);
        if (waited == Wait::Failed) {
            reason = std::generic_category().message(error);
            return LockOutcome::Failed;
        }
        // Another writer replaced or made the image meanwhile: the lock goes to
        // what the name denotes now, within the same wait.
        if (waited == Wait::TimedOut || Clock::now() >= deadline) return LockOutcome::InUse;
    }
}
