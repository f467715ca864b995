// Opening by name on POSIX systems. The rule applied to a final link is the one
// of Linux's fs.protected_symlinks: in a sticky folder that everyone may write,
// a link is followed only by its owner or when it belongs to the folder's owner.
// The name is first opened without following a final link; only when that fails
// as it does on a link are the link and its folder looked at, through a
// descriptor of that folder, and the link followed from there. In such a folder
// only the link's owner, the folder's owner or root may remove or replace the
// link, so the link that was looked at is the one followed.
#include "system/safe_open_posix.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "system/safe_open.hpp"

namespace {

#if defined(O_PATH)
// Enough to look in the folder and open from it, even without read permission on it.
constexpr int FOLDER_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int FOLDER_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// O_NONBLOCK: a pipe put in the place of a file does not keep the open waiting
// for a writer; the flag is taken off once the file is open (waitingReads).
int openFlags(OpenFor purpose) {
    return (purpose == OpenFor::Reading ? O_RDONLY : O_RDWR | O_CREAT) | O_NONBLOCK | O_NOCTTY |
           O_CLOEXEC;
}

// Gives back to `fd`, opened with O_NONBLOCK, reads and writes that wait as a
// file's do; `fd` is closed on failure. Returns `fd`, or -1 with errno.
int waitingReads(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) return fd;
    const int savedErrno = errno;
    close(fd);
    errno = savedErrno;
    return -1;
}

// Makes a stream of `fd`, or closes it: nullptr with errno then.
std::FILE* streamOf(int fd, const char* mode) {
    if (fd < 0) return nullptr;
    std::FILE* const stream = fdopen(fd, mode);
    if (stream == nullptr) {
        const int savedErrno = errno;
        close(fd);
        errno = savedErrno;
    }
    return stream;
}

bool sharedFolder(const struct stat& folder) {
    return (folder.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
}

// `leaf` in `folder`, found a link by a first open: followed when the rule allows
// it, opened without following when it is no longer a link. -1 with errno, or
// with `planted` set, otherwise.
int openThroughLink(int folder, const std::string& leaf, int flags, bool& planted) {
    struct stat folderStatus {};
    struct stat link {};
    if (fstat(folder, &folderStatus) != 0 ||
        fstatat(folder, leaf.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0) {
        return -1;
    }
    // Replaced since the first open: whoever replaced it may do so again, so the
    // entry is opened as it is, never followed.
    if (!S_ISLNK(link.st_mode)) return openat(folder, leaf.c_str(), flags | O_NOFOLLOW, 0666);
    if (sharedFolder(folderStatus) && link.st_uid != geteuid() &&
        link.st_uid != folderStatus.st_uid) {
        planted = true;
        return -1;
    }
    return openat(folder, leaf.c_str(), flags, 0666);
}

}  // namespace

std::string folderOf(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : name.substr(0, slash);
}

std::string leafOf(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

int openUnplanted(const std::string& name, int flags, bool& planted) {
    planted = false;
    const int fd = open(name.c_str(), flags | O_NOFOLLOW, 0666);
    // A final link gives ELOOP, or ENOTDIR to O_DIRECTORY; to O_CREAT, Linux
    // gives EACCES for another user's link in a sticky folder.
    const bool mayBeLink =
        errno == ELOOP || errno == EACCES || ((flags & O_DIRECTORY) != 0 && errno == ENOTDIR);
    if (fd >= 0 || !mayBeLink) return fd;
    const int folder = open(folderOf(name).c_str(), FOLDER_FLAGS);
    if (folder < 0) return -1;
    const int opened = openThroughLink(folder, leafOf(name), flags, planted);
    const int savedErrno = errno;
    close(folder);
    errno = savedErrno;
    return opened;
}

std::FILE* openStream(const std::string& name, OpenFor purpose, OpenOutcome& outcome) {
    outcome = OpenOutcome::Failed;
    bool planted = false;
    const int fd = openUnplanted(name, openFlags(purpose), planted);
    if (planted) outcome = OpenOutcome::PlantedLink;
    if (fd < 0) return nullptr;
    std::FILE* const stream =
        streamOf(waitingReads(fd), purpose == OpenFor::Reading ? "rb" : "r+b");
    if (stream != nullptr) outcome = OpenOutcome::Opened;
    return stream;
}

std::FILE* openInput(const std::string& name, bool& notAFile) {
    notAFile = false;
    const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat status {};
    if (fstat(fd, &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
        close(fd);
        notAFile = true;
        return nullptr;
    }
    return streamOf(waitingReads(fd), "rb");
}

bool emptyFile(std::FILE* stream) {
    if (std::fflush(stream) != 0 || ftruncate(fileno(stream), 0) != 0) return false;
    std::rewind(stream);
    return true;
}
