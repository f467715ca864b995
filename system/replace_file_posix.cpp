// The whole-or-nothing writer on POSIX systems: everything is done relative to a
// descriptor of the target's folder, so that the temporary files, the model's
// attributes and the renames all concern the one folder first opened.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "system/exclusive_file.hpp"
#include "system/fatal_signals.hpp"
#include "system/file_guards.hpp"
#include "system/replace_file.hpp"
#include "system/replace_file_platform.hpp"

namespace {

#if defined(__linux__)
// One syncfs puts the new files of a batch on the disc together, in one commit
// of the file system's journal where fsync makes one commit per file.
constexpr bool HAS_SYNCFS = true;
#else
constexpr bool HAS_SYNCFS = false;
#endif

mode_t currentUmask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// The owner and permission bits of `model` (none: those of a new file, under
// `mask`), given through the descriptor, so that no other file can take them on
// the way. Best effort, as cp -p: a file system without them (FAT) leaves the
// file its owner's.
void giveAttributes(int fd, const struct stat* model, mode_t mask) {
    mode_t mode = 0666 & ~mask;
    if (model != nullptr) {
        mode = model->st_mode & 07777;
        // A file that stays root's keeps only the bits of its owner.
        if (geteuid() == 0 && fchown(fd, model->st_uid, model->st_gid) != 0) mode &= S_IRWXU;
    }
    fchmod(fd, mode);
}

// The error number that opening `leaf` in `folder` for writing would give; 0
// when it may, or when it is no file. `status` gets what `leaf` is: a regular
// file's status, else its mode is 0.
int writeDeniedIn(int folder, const char* leaf, struct stat& status) {
    if (fstatat(folder, leaf, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)) {
        status.st_mode = 0;
        return 0;
    }
    return faccessat(folder, leaf, W_OK, AT_EACCESS) == 0 ? 0 : errno;
}

// The last component of `target`, and its folder as a name to open.
std::string leafOf(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    return slash == std::string::npos ? target : target.substr(slash + 1);
}

std::string folderOf(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : target.substr(0, slash);
}

// One file of a batch on its way: its temporary file, once made.
struct Underway {
    Underway(BatchFile& batchFile, std::string modelName)
        : file(&batchFile), leaf(leafOf(batchFile.target)), model(std::move(modelName)) {}

    BatchFile* file;
    std::string leaf;
    std::string model;  // empty: the target itself
    std::string temporary;
    int guard = -1;

    bool failed() const { return file->outcome != Replacement::Done; }
    void fail(Replacement where) {
        file->outcome = where;
        file->error = errno;
        removeTemporaryFile(guard);
        guard = -1;
    }
};

// Makes the temporary file of `file`, gives it its attributes and its bytes, and
// closes it, flushed to the disc first when `flush`; `file` failed otherwise.
void writeTemporary(int folder, Underway& file, mode_t mask, bool flush) {
    // The rename needs only the folder's permission; the file's is the owner's
    // word on whether it may change, as open and cp take it.
    struct stat modelStatus {};
    if (const int denied = writeDeniedIn(folder, file.leaf.c_str(), modelStatus); denied != 0) {
        errno = denied;
        file.fail(Replacement::File);
        return;
    }
    const bool modelFound = file.model.empty() ? S_ISREG(modelStatus.st_mode)
                                               : stat(file.model.c_str(), &modelStatus) == 0;
    const int fd = createTemporaryFile(folder, {}, file.temporary, file.guard);
    if (fd < 0) {
        file.fail(Replacement::Folder);
        return;
    }
    giveAttributes(fd, modelFound ? &modelStatus : nullptr, mask);
    if (!fillTemporaryFile(fd, file.guard, *file.file->bytes, flush)) {
        // Removed already.
        file.guard = -1;
        file.fail(Replacement::File);
    }
}

// Puts the closed temporary files of `files` on the disc: one syncfs for them
// all, or where it fails (a system without it, a file system that refuses it)
// an fsync of each, opened again by its name. A file that cannot be flushed fails.
void flushTogether(int folder, std::vector<Underway>& files) {
#if defined(__linux__)
    if (syncfs(folder) == 0) return;
#endif
    for (Underway& file : files) {
        if (file.failed()) continue;
        // O_NONBLOCK: should another user put a pipe in its place, the open
        // does not wait for a writer.
        const int fd =
            openat(folder, file.temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        const bool flushed = fd >= 0 && fsync(fd) == 0;
        const int error = errno;
        if (fd >= 0) close(fd);
        errno = error;
        if (!flushed) file.fail(Replacement::File);
    }
}

// True when the rename of `temporary` to `leaf` is done; the guard is ended in
// the same hold, so that no signal removes a file of that name afterwards.
bool renameGuarded(int folder, const Underway& file) {
    const SignalsHeld held;
    if (renameat(folder, file.temporary.c_str(), folder, file.leaf.c_str()) != 0) return false;
    releaseTemporaryFile(file.guard);
    return true;
}

void replaceIn(int folder, std::vector<Underway>& files) {
    // One file is flushed by its own fsync: a syncfs would wait on every file of
    // the file system.
    const bool together = HAS_SYNCFS && files.size() > 1;
    const mode_t mask = currentUmask();
    for (Underway& file : files) {
        if (!file.failed()) writeTemporary(folder, file, mask, !together);
    }
    if (together) flushTogether(folder, files);
    bool renamed = false;
    for (Underway& file : files) {
        if (file.failed()) continue;
        if (renameGuarded(folder, file)) {
            renamed = true;
        } else {
            file.fail(Replacement::File);
        }
    }
    // The renames are on the disc once the folder is. The files are in place
    // already: a folder that cannot be flushed (some file systems refuse)
    // changes nothing.
    if (renamed) fsync(folder);
}

// Writes `files`, every target named in the folder of the first, each with its
// model.
void replaceAll(std::vector<Underway>& files) {
    for (Underway& file : files) {
        if (file.leaf.empty()) {
            errno = ENOENT;
            file.fail(Replacement::File);
        }
    }
    const int folder =
        open(folderOf(files.front().file->target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        // A missing folder is told as the file's: the name given is what is wrong.
        const Replacement where = errno == ENOENT ? Replacement::File : Replacement::Folder;
        for (Underway& file : files) {
            if (!file.failed()) file.fail(where);
        }
        return;
    }
    replaceIn(folder, files);
    close(folder);
}

}  // namespace

Replacement replaceWhole(const std::string& target, const std::string& model, ByteSource& bytes) {
    BatchFile file{target, &bytes, Replacement::Done, 0};
    std::vector<Underway> files = {Underway(file, model)};
    replaceAll(files);
    errno = file.error;
    return file.outcome;
}

void replaceBatch(std::span<BatchFile> files) {
    if (files.empty()) return;
    std::vector<Underway> underway;
    underway.reserve(files.size());
    for (BatchFile& file : files) underway.emplace_back(file, std::string());
    replaceAll(underway);
}

int writeDenied(const std::string& name) {
    struct stat status {};
    return writeDeniedIn(AT_FDCWD, name.c_str(), status);
}
