// The image is locked by an open-file-description write lock (fcntl F_OFD_SETLK)
// on one byte far past its end, which the kernel gives back when the process
// ends. A write lock can be taken only through a descriptor open for writing, so
// a user who may only read the image cannot hold it; the flock of a reader does
// not touch it at all. A read lock that another program puts over that byte still
// keeps a writer out: it cannot be one of ours, and is reported as another
// program's. A lock lives on a file, and a writer replaces the image by a new
// file: a lock taken on the image is kept only once the name is seen to denote
// still the file locked. An image still to be made is made first, empty, by the
// writer that may make it (O_EXCL: one writer alone makes it), then locked like
// any other; the writer's rename fills it, and a writer that ends without one
// removes it. No other file is ever made.
#include <fcntl.h>
#include <poll.h>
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

// The byte that writers lock: past the end of any image, so that a program that
// locks the bytes it reads keeps no writer out.
constexpr off_t LOCKED_BYTE = off_t{1} << 40;

bool sameFile(const struct stat& first, const struct stat& second) {
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool nothingNamed(const std::string& name) {
    struct stat status {};
    return lstat(name.c_str(), &status) != 0 && errno == ENOENT;
}

// The image `name`, open for writing to be locked, made empty when it is missing
// and `mayCreate` (`made` then set). -1 when there is nothing that can be locked
// (the caller may not write the image or make it, a link that leads nowhere),
// or with errno EAGAIN when the name changed between two looks at it, so that
// it is looked at again.
int openWhatToLock(const std::string& name, bool mayCreate, bool& made) {
    made = false;
    struct stat status {};
    if (stat(name.c_str(), &status) != 0) {
        if (!mayCreate || !nothingNamed(name)) {
            // A link that leads nowhere, which stays so, or made meanwhile.
            struct stat again {};
            errno = stat(name.c_str(), &again) == 0 ? EAGAIN : ENOENT;
            return -1;
        }
        // Without O_NOFOLLOW a link planted meanwhile would make its target.
        const int fd =
            open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
        made = fd >= 0;
        if (fd < 0) errno = errno == EEXIST ? EAGAIN : EINVAL;
        return fd;
    }
    // No file to lock (a folder, a pipe): an errno of its own, so that one left by
    // an earlier look (EAGAIN) does not send the caller round again.
    if (!S_ISREG(status.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    // Without O_NONBLOCK, a pipe put there meanwhile would keep the open waiting.
    const int fd = open(name.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) errno = errno == ENOENT ? EAGAIN : EINVAL;
    return fd;
}

// True once `fd`, locked, is still what `name` denotes.
bool stillNamed(int fd, const std::string& name) {
    struct stat locked {};
    struct stat named {};
    return fstat(fd, &locked) == 0 && stat(name.c_str(), &named) == 0 && sameFile(locked, named);
}

struct flock lockedByte(short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = LOCKED_BYTE;
    range.l_len = 1;
    return range;
}

// One try at the lock: 0, or -1 with errno (EAGAIN while another holds it).
int tryLock(int fd) {
    struct flock range = lockedByte(F_WRLCK);
    const int result = fcntl(fd, F_OFD_SETLK, &range);
    if (result != 0 && errno == EACCES) errno = EAGAIN;
    return result;
}

// True when the lock that keeps `fd` out of the image cannot be a writer's of
// ours: anything but a write lock on the very byte that writers lock.
bool heldByAnotherProgram(int fd) {
    struct flock range = lockedByte(F_WRLCK);
    if (fcntl(fd, F_OFD_GETLK, &range) != 0 || range.l_type == F_UNLCK) return false;
    return range.l_type != F_WRLCK || range.l_start != LOCKED_BYTE || range.l_len != 1;
}

enum class Wait { Locked, TimedOut, Failed };

Wait lockBefore(int fd, Clock::time_point deadline, bool& foreign) {
    while (tryLock(fd) != 0) {
        if (errno != EAGAIN && errno != EINTR) return Wait::Failed;
        foreign = heldByAnotherProgram(fd);
        if (Clock::now() >= deadline) return Wait::TimedOut;
        poll(nullptr, 0, RETRY_MILLISECONDS);
    }
    return Wait::Locked;
}

}  // namespace

ImageLock::~ImageLock() {
    if (handle_ < 0) return;
    const int fd = static_cast<int>(handle_);
    // An image made here and still empty is removed, while it is still held: the
    // job wrote nothing.
    struct stat status {};
    if (!made_.empty() && stillNamed(fd, made_) && fstat(fd, &status) == 0 && status.st_size == 0)
        unlink(made_.c_str());
    close(fd);
}

LockOutcome lockImage(const std::string& name, bool mayCreate, ImageLock& lock, std::string& reason,
                      std::chrono::milliseconds wait) {
    const Clock::time_point deadline = Clock::now() + wait;
    bool foreign = false;
    for (;;) {
        bool made = false;
        const int fd = openWhatToLock(name, mayCreate, made);
        // An image removed between its stat and its open, or made between two
        // looks at its name, is looked at again.
        if (fd < 0 && errno == EAGAIN) {
            if (Clock::now() < deadline) continue;
            return foreign ? LockOutcome::HeldByAnotherProgram : LockOutcome::InUse;
        }
        if (fd < 0) return LockOutcome::Held;
        const Wait waited = lockBefore(fd, deadline, foreign);
        if (waited == Wait::Locked && stillNamed(fd, name)) {
            lock.handle_ = fd;
            if (made) lock.made_ = name;
            return LockOutcome::Held;
        }
        const int error = errno;
        close(fd);
        if (waited == Wait::Failed) {
            reason = std::generic_category().message(error);
            return LockOutcome::Failed;
        }
        // Another writer replaced the image meanwhile: the lock goes to what the
        // name denotes now, within the same wait.
        if (waited == Wait::TimedOut || Clock::now() >= deadline)
            return foreign ? LockOutcome::HeldByAnotherProgram : LockOutcome::InUse;
    }
}
