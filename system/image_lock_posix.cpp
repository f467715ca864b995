// The image is locked through a lock file beside it, ".NAME.gorbel-lock", by an
// open-file-description write lock (fcntl F_OFD_SETLK) that the kernel gives back
// when the process ends. The lock file is made by the first writer (O_EXCL: one
// alone makes it) with no read permission at all, and write permission for those
// who may write the image alone: a user who may only read the image can neither
// open it nor make it, so that no lock of such a user, on the image, its folder
// or anywhere, keeps a writer out. Its holder removes it while it still holds it;
// a writer that got the lock on a file no longer named so looks again. A writer
// killed while it held the image leaves the lock file, unlocked: the next writer
// opens it, locks it and removes it in its turn. A read lock that another program
// put on the lock file still keeps a writer out: it cannot be one of ours, and is
// reported as another program's; so is a lock file that the writer may not open.
// A signal that ends the program removes the lock file, as it removes a temporary
// file, and so does a failed allocation.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "system/fatal_signals.hpp"
#include "system/file_guards.hpp"
#include "system/image_lock.hpp"
#include "system/image_lock_platform.hpp"
#include "system/safe_open_posix.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// How often a waiting writer tries again: a writer holds an image for a few
// milliseconds, and trying costs one system call.
constexpr int RETRY_MILLISECONDS = 15;

bool sameFile(const struct stat& first, const struct stat& second) {
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The most bytes of a name in a folder, on the file systems in use.
constexpr std::size_t NAME_BYTES = 255;

// ".NAME.gorbel-lock" beside the image NAME; for a name too long for that, its
// first bytes and a hash of the whole name in place of the rest, so that two long
// names that begin alike have lock files of their own.
std::string lockFileOf(const std::string& image) {
    const std::string folder = folderOf(image);
    const std::string suffix = ".gorbel-lock";
    std::string leaf = leafOf(image);
    if (1 + leaf.size() + suffix.size() > NAME_BYTES) {
        const std::string hash = keyHash(leaf);
        leaf = leaf.substr(0, NAME_BYTES - 1 - suffix.size() - 1 - hash.size()) + "-" + hash;
    }
    return (folder == "/" ? folder : folder + "/") + "." + leaf + suffix;
}

// True when the caller may change the image `name` and so must hold it: a
// regular file that it may write, or, when `mayCreate`, no file at all.
bool mustHold(const std::string& name, bool mayCreate, struct stat& image) {
    if (stat(name.c_str(), &image) != 0) {
        struct stat link {};
        // A link that leads nowhere is no image to make.
        image.st_mode = 0;
        return mayCreate && errno == ENOENT && lstat(name.c_str(), &link) != 0;
    }
    return S_ISREG(image.st_mode) && faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) == 0;
}

// Gives the lock file just made on `fd` the writers of the image `image` (none
// yet when its st_mode is 0): write permission for its owner and for the classes
// that may write the image, in the image's group, and no read permission.
void giveWriters(int fd, const struct stat& image) {
    if (image.st_mode == 0) {
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0222 & ~mask);
        return;
    }
    // Run as root, the lock file is the image's owner's; else its group is the
    // image's where the caller belongs to it (best effort, as for the image).
    if (geteuid() == 0) {
        static_cast<void>(fchown(fd, image.st_uid, image.st_gid));
    } else if (image.st_gid != getegid()) {
        static_cast<void>(fchown(fd, static_cast<uid_t>(-1), image.st_gid));
    }
    fchmod(fd, S_IWUSR | (image.st_mode & (S_IWGRP | S_IWOTH)));
}

enum class Opened { File, Again, Foreign, NoHold, Failed };

// Opens the lock file `name` for writing, or makes it when there is none: File
// with `fd`; Again when it came or went meanwhile; Foreign when there is one that
// the caller may not open; NoHold when the caller may make none in the folder
// (it cannot write there: the job that follows cannot either, and says why);
// Failed with errno on any other failure.
Opened openLockFile(const std::string& name, const struct stat& image, int& fd) {
    // Without O_NONBLOCK a pipe put there would keep the open waiting; without
    // O_NOFOLLOW a link put there would be followed.
    fd = open(name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        struct stat status {};
        if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) return Opened::File;
        close(fd);
        errno = EINVAL;
        return Opened::Failed;
    }
    if (errno == EACCES || errno == EPERM) return Opened::Foreign;
    if (errno != ENOENT) return Opened::Failed;
    fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0200);
    if (fd >= 0) {
        giveWriters(fd, image);
        return Opened::File;
    }
    if (errno == EEXIST) return Opened::Again;
    if (errno == EACCES || errno == EPERM || errno == EROFS || errno == ENOENT) {
        return Opened::NoHold;
    }
    return Opened::Failed;
}

// True once `fd`, locked, is still what `name` denotes.
bool stillNamed(int fd, const std::string& name) {
    struct stat locked {};
    struct stat named {};
    return fstat(fd, &locked) == 0 && lstat(name.c_str(), &named) == 0 && sameFile(locked, named);
}

struct flock wholeFile(short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    return range;
}

// One try at the lock: 0, or -1 with errno (EAGAIN while another holds it).
int tryLock(int fd) {
    struct flock range = wholeFile(F_WRLCK);
    const int result = fcntl(fd, F_OFD_SETLK, &range);
    if (result != 0 && errno == EACCES) errno = EAGAIN;
    return result;
}

// True when the lock that keeps `fd` out cannot be a writer's of ours: anything
// but a write lock over the whole lock file.
bool heldByAnotherProgram(int fd) {
    struct flock range = wholeFile(F_WRLCK);
    if (fcntl(fd, F_OFD_GETLK, &range) != 0 || range.l_type == F_UNLCK) return false;
    return range.l_type != F_WRLCK || range.l_start != 0 || range.l_len != 0;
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
    // Removed while it is held: a writer that waited on it looks again, and finds
    // the next lock file or none. No signal comes between the removal and the end
    // of its guard, which would remove the next writer's lock file.
    {
        const SignalsHeld held;
        if (stillNamed(fd, lockFile_)) unlink(lockFile_.c_str());
        releaseTemporaryFile(guard_);
    }
    close(fd);
}

LockOutcome lockImage(const std::string& name, bool mayCreate, ImageLock& lock, std::string& reason,
                      std::chrono::milliseconds wait) {
    const Clock::time_point deadline = Clock::now() + wait;
    struct stat image {};
    if (!mustHold(name, mayCreate, image)) return LockOutcome::Held;
    const std::string lockFile = lockFileOf(name);
    bool foreign = false;
    for (;;) {
        int fd = -1;
        const Opened opened = openLockFile(lockFile, image, fd);
        if (opened == Opened::NoHold) return LockOutcome::Held;
        if (opened == Opened::Failed) {
            reason = std::generic_category().message(errno);
            return LockOutcome::Failed;
        }
        if (opened != Opened::File) {
            foreign = opened == Opened::Foreign;
            if (Clock::now() >= deadline) {
                return foreign ? LockOutcome::HeldByAnotherProgram : LockOutcome::InUse;
            }
            if (foreign) poll(nullptr, 0, RETRY_MILLISECONDS);
            continue;
        }
        const Wait waited = lockBefore(fd, deadline, foreign);
        if (waited == Wait::Locked && stillNamed(fd, lockFile)) {
            lock.handle_ = fd;
            lock.lockFile_ = lockFile;
            // A signal that ends the program removes it too (none where no guard
            // is free: the next writer takes it over all the same).
            lock.guard_ = guardTemporaryFile(AT_FDCWD, lockFile);
            return LockOutcome::Held;
        }
        const int error = errno;
        close(fd);
        if (waited == Wait::Failed) {
            reason = std::generic_category().message(error);
            return LockOutcome::Failed;
        }
        // The holder removed it as it let go: the lock goes to the next lock
        // file, within the same wait.
        if (waited == Wait::TimedOut || Clock::now() >= deadline)
            return foreign ? LockOutcome::HeldByAnotherProgram : LockOutcome::InUse;
    }
}
