// The whole-or-nothing writer on POSIX systems: everything is done relative to a
// descriptor of the target's folder, so that the temporary file, the model's
// attributes and the rename all concern the one folder first opened.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "system/exclusive_file.hpp"
#include "system/fatal_signals.hpp"
#include "system/file_guards.hpp"
#include "system/replace_file.hpp"
#include "system/replace_file_platform.hpp"

namespace {

mode_t currentUmask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// The owner and permission bits of `model` (none: those of a new file), given
// through the descriptor, so that no other file can take them on the way. Best
// effort, as cp -p: a file system without them (FAT) leaves the file its owner's.
void giveAttributes(int fd, const struct stat* model) {
    mode_t mode = 0666 & ~currentUmask();
    if (model != nullptr) {
        mode = model->st_mode & 07777;
        // A file that stays root's keeps only the bits of its owner.
        if (geteuid() == 0 && fchown(fd, model->st_uid, model->st_gid) != 0) mode &= S_IRWXU;
    }
    fchmod(fd, mode);
}

// The error number that opening `leaf` in `folder` for writing would give; 0
// when it may, or when it is no file.
int writeDeniedIn(int folder, const char* leaf) {
    struct stat status {};
    if (fstatat(folder, leaf, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
        return 0;
    return faccessat(folder, leaf, W_OK, AT_EACCESS) == 0 ? 0 : errno;
}

// True when the rename of `temporary` to `leaf` is done; the guard is ended in
// the same hold, so that no signal removes a file of that name afterwards.
bool renameGuarded(int folder, const std::string& temporary, const std::string& leaf) {
    const SignalsHeld held;
    if (renameat(folder, temporary.c_str(), folder, leaf.c_str()) != 0) return false;
    releaseTemporaryFile();
    return true;
}

Replacement replaceIn(int folder, const std::string& leaf, const std::string& model,
                      ByteParts parts) {
    // The rename needs only the folder's permission; the file's is the owner's
    // word on whether it may change, as open and cp take it.
    if (const int denied = writeDeniedIn(folder, leaf.c_str()); denied != 0) {
        errno = denied;
        return Replacement::File;
    }
    struct stat modelStatus {};
    const bool modelFound =
        model.empty() ? fstatat(folder, leaf.c_str(), &modelStatus, AT_SYMLINK_NOFOLLOW) == 0 &&
                            S_ISREG(modelStatus.st_mode)
                      : stat(model.c_str(), &modelStatus) == 0;
    std::string temporary;
    const int fd = createTemporaryFile(folder, {}, temporary);
    if (fd < 0) return Replacement::Folder;
    giveAttributes(fd, modelFound ? &modelStatus : nullptr);
    if (!fillTemporaryFile(fd, parts)) return Replacement::File;
    if (!renameGuarded(folder, temporary, leaf)) {
        removeTemporaryFile();
        return Replacement::File;
    }
    // The rename is on the disc once the folder is. The file is in place already:
    // a folder that cannot be flushed (some file systems refuse) changes nothing.
    fsync(folder);
    return Replacement::Done;
}

}  // namespace

Replacement replaceWhole(const std::string& target, const std::string& model, ByteParts parts) {
    const std::size_t slash = target.rfind('/');
    const std::string leaf = slash == std::string::npos ? target : target.substr(slash + 1);
    if (leaf.empty()) {
        errno = ENOENT;
        return Replacement::File;
    }
    const std::string folderName = slash == std::string::npos ? "."
                                   : slash == 0               ? "/"
                                                              : target.substr(0, slash);
    const int folder = open(folderName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A missing folder is told as the file's: the name given is what is wrong.
    if (folder < 0) return errno == ENOENT ? Replacement::File : Replacement::Folder;
    const Replacement replaced = replaceIn(folder, leaf, model, parts);
    const int savedErrno = errno;
    close(folder);
    errno = savedErrno;
    return replaced;
}

int writeDenied(const std::string& name) { return writeDeniedIn(AT_FDCWD, name.c_str()); }
