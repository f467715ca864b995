// The whole-or-nothing writer on POSIX systems: everything is done relative to a
// descriptor of the target's folder, so that the new files, the model's
// attributes and the names all concern the one folder first opened.
//
// On Linux a new file is made unnamed (O_TMPFILE): it is written, flushed and
// only then linked under its name (linkat), so that a program killed on the way,
// even by SIGKILL, leaves nothing. linkat replaces no name: a file that replaces
// another is linked under a fresh temporary name and renamed at once, the signals
// held between the two, so that the temporary name exists for an instant only,
// and only for a whole file. Where O_TMPFILE is missing (another system, a file
// system without it, no /proc to link through) the new file is a named temporary
// file, guarded for removal on a signal, then renamed into place.
//
// A file that must replace nothing (Existing::Keep) takes its name by a link
// alone, which fails with EEXIST where anything has the name, even what took it
// since the look: never by a rename, which would replace it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <span>
#include <vector>

#include "system/exclusive_file.hpp"
#include "system/fatal_signals.hpp"
#include "system/file_guards.hpp"
#include "system/replace_file.hpp"
#include "system/replace_file_platform.hpp"
#include "system/safe_open_posix.hpp"
#include "system/write_all.hpp"

namespace {

#if defined(__linux__)
// One syncfs puts the new files of a batch on the disc together, in one commit
// of the file system's journal where fsync makes one commit per file.
constexpr bool HAS_SYNCFS = true;
#else
constexpr bool HAS_SYNCFS = false;
#endif

#if defined(O_PATH)
// Enough to look at a folder, even without read permission on it.
constexpr int LOOK_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int LOOK_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

mode_t currentUmask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// The name of the folder that `folder` names, as far as its last component
// goes: "out/", "out//" and "out/." all name out, whose last component is where
// a link would be followed (a final slash makes the system follow it).
std::string namedFolder(const std::string& folder) {
    std::size_t end = folder.size();
    for (;;) {
        while (end > 1 && folder[end - 1] == '/') --end;
        if (end < 2 || folder.compare(end - 2, 2, "/.") != 0) break;
        end -= 2;
    }
    return end == 0 ? std::string(1, '/') : folder.substr(0, end);
}

// Opens the folder `name` for the writer, `flags` added, as the menu's rule on
// a final link in a shared folder has it: -1 with `planted` set for another
// user's link there, -1 with errno on any other failure.
int openFolder(const std::string& name, int flags, bool& planted) {
    return openUnplanted(namedFolder(name), flags | O_DIRECTORY | O_CLOEXEC, planted);
}

// The owner and permission bits of `model`, given through the descriptor, so
// that no other file can take them on the way. Best effort, as cp -p: a file
// system without them (FAT) leaves the file its owner's.
void giveAttributes(int fd, const struct stat& model) {
    mode_t mode = model.st_mode & 07777;
    // A file that stays root's keeps only the bits of its owner.
    if (geteuid() == 0 && fchown(fd, model.st_uid, model.st_gid) != 0) mode &= S_IRWXU;
    fchmod(fd, mode);
}

// How the new files of a batch are made.
enum class Way { Unnamed, Named };

// What every file of a batch shares: the folder, how files are made there and
// what is known of it.
struct Batch {
    int folder = -1;
    Way way = Way::Named;
    bool together = false;  // flushed to the disc by one syncfs
    const struct stat* spared = nullptr;
    std::optional<mode_t> umask;  // the named way's, looked at once
    bool throughProc = false;     // unnamed files linked through /proc
};

// One file of a batch on its way.
struct Underway {
    explicit Underway(BatchFile& batchFile) : file(&batchFile), leaf(leafOf(batchFile.target)) {}

    BatchFile* file;
    std::string leaf;
    struct stat found {};  // what has the target's name; st_mode 0 when nothing
    Way way = Way::Named;
    int fd = -1;            // the unnamed file, open until it has its name
    std::string temporary;  // the named temporary file, and its guard
    int guard = -1;

    bool failed() const { return file->outcome != Replacement::Done; }
    bool replaces() const { return found.st_mode != 0; }
    void fail(Replacement where, int error) {
        file->outcome = where;
        file->error = error;
        if (fd >= 0) close(fd);
        fd = -1;
        removeTemporaryFile(guard);
        guard = -1;
    }
    void fail(Replacement where) { fail(where, errno); }
};

// Looks at what has the name of `file` in the folder: nothing, a regular file
// that the caller may write and that is not spared (`file.found`), or a refusal.
void lookAt(const Batch& batch, Underway& file) {
    struct stat& found = file.found;
    if (fstatat(batch.folder, file.leaf.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0) {
        found.st_mode = 0;
        return;
    }
    if (file.file->existing == Existing::Keep) return file.fail(Replacement::Exists, EEXIST);
    if (S_ISLNK(found.st_mode)) return file.fail(Replacement::Link, 0);
    if (S_ISDIR(found.st_mode)) return file.fail(Replacement::File, EISDIR);
    if (!S_ISREG(found.st_mode)) return file.fail(Replacement::NotAFile, 0);
    if (batch.spared != nullptr && found.st_dev == batch.spared->st_dev &&
        found.st_ino == batch.spared->st_ino) {
        return file.fail(Replacement::Spared, 0);
    }
    // The rename needs only the folder's permission; the file's is the owner's
    // word on whether it may change, as open and cp take it.
    if (faccessat(batch.folder, file.leaf.c_str(), W_OK, AT_EACCESS) != 0) {
        file.fail(Replacement::File);
    }
}

// The attributes that the new file of `file` takes: its model's, the target's,
// or none for a new file (`model` is where a model's are read into).
const struct stat* attributesOf(Underway& file, struct stat& model) {
    if (!file.file->model.empty()) {
        return stat(file.file->model.c_str(), &model) == 0 ? &model : nullptr;
    }
    return file.replaces() ? &file.found : nullptr;
}

// True when `error`, from an open with O_TMPFILE, says that the system or the
// file system has no unnamed files.
bool noUnnamedFiles(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

// Makes the unnamed file of `file` with its attributes. -1 with errno when it
// cannot be made.
int createUnnamed(const Batch& batch, Underway& file) {
#if defined(O_TMPFILE)
    struct stat model {};
    const struct stat* attributes = attributesOf(file, model);
    // A file that no one else can open takes a new file's permissions (the umask,
    // a default ACL) as it is made, those of a model before its first byte.
    const int fd = openat(batch.folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC,
                          attributes != nullptr ? S_IRUSR | S_IWUSR : 0666);
    if (fd >= 0 && attributes != nullptr) giveAttributes(fd, *attributes);
    return fd;
#else
    static_cast<void>(batch);
    static_cast<void>(file);
    errno = EOPNOTSUPP;
    return -1;
#endif
}

// Writes the unnamed file of `file`, flushed to the disc unless the batch
// flushes its files together; it stays open, to be named. False with errno, the
// file left to be made again, when no descriptor is free.
bool writeUnnamed(Batch& batch, Underway& file) {
    file.fd = createUnnamed(batch, file);
    if (file.fd < 0) {
        if (errno == EMFILE || errno == ENFILE) return false;
        if (!noUnnamedFiles(errno)) {
            file.fail(Replacement::Folder);
            return true;
        }
        // Not here: this file and the rest of the batch go the named way.
        batch.way = Way::Named;
        return true;
    }
    file.way = Way::Unnamed;
    if (!writeBytes(file.fd, *file.file) || (!batch.together && !flushToDisc(file.fd))) {
        file.fail(Replacement::File);
    }
    return true;
}

// Makes the named temporary file of `file`, gives it its attributes and its
// bytes, and closes it, flushed to the disc first when `flush`.
void writeNamed(Batch& batch, Underway& file, bool flush) {
    file.way = Way::Named;
    const int fd = createTemporaryFile(batch.folder, {}, file.temporary, file.guard);
    if (fd < 0) return file.fail(Replacement::Folder);
    struct stat model {};
    if (const struct stat* attributes = attributesOf(file, model); attributes != nullptr) {
        giveAttributes(fd, *attributes);
    } else {
        if (!batch.umask) batch.umask = currentUmask();
        fchmod(fd, 0666 & ~*batch.umask);
    }
    if (!fillTemporaryFile(fd, file.guard, *file.file, flush)) {
        // Removed already.
        file.guard = -1;
        file.fail(Replacement::File);
    }
}

// Writes the files of `files` from `first` on. Returns the index of the first
// one left to be made once those before it have their names, for want of a
// descriptor, or the number of files when all are written.
std::size_t writeFrom(Batch& batch, std::vector<Underway>& files, std::size_t first) {
    for (std::size_t index = first; index < files.size(); ++index) {
        Underway& file = files[index];
        if (!file.failed()) lookAt(batch, file);
        if (file.failed()) continue;
        if (batch.way == Way::Unnamed && !writeUnnamed(batch, file)) {
            if (index > first) return index;
            file.fail(Replacement::Folder);
        }
        if (batch.way == Way::Named && file.fd < 0 && !file.failed()) {
            writeNamed(batch, file, !batch.together);
        }
    }
    return files.size();
}

// Flushes the written files of `files` to the disc: one syncfs for them all, or
// where it fails (a system without it, a file system that refuses it) an fsync
// of each. A file that cannot be flushed fails.
void flushTogether(const Batch& batch, std::span<Underway> files) {
#if defined(__linux__)
    if (syncfs(batch.folder) == 0) return;
#endif
    for (Underway& file : files) {
        if (file.failed()) continue;
        bool flushed = false;
        if (file.way == Way::Unnamed) {
            flushed = fsync(file.fd) == 0;
        } else {
            // O_NONBLOCK: should another user put a pipe in its place, the open
            // does not wait for a writer.
            const int fd = openat(batch.folder, file.temporary.c_str(),
                                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            flushed = fd >= 0 && fsync(fd) == 0;
            const int error = errno;
            if (fd >= 0) close(fd);
            errno = error;
        }
        if (!flushed) file.fail(Replacement::File);
    }
}

// Links the unnamed file open on `fd` under `name` in the batch's folder: by
// its descriptor, or through /proc where the kernel lets only a privileged
// caller (CAP_DAC_READ_SEARCH) link a descriptor, as older kernels do, once the
// batch found it so. -1 with errno when it cannot.
int linkUnnamed(Batch& batch, int fd, const char* name) {
#if defined(AT_EMPTY_PATH)
    if (!batch.throughProc) {
        if (linkat(fd, "", batch.folder, name, AT_EMPTY_PATH) == 0) return 0;
        if (errno != ENOENT) return -1;
        batch.throughProc = true;
    }
#endif
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    return linkat(AT_FDCWD, path, batch.folder, name, AT_SYMLINK_FOLLOW);
}

// True when the unnamed file of `file` has the target's name: linked to it, or,
// when a file has it, linked to a fresh temporary name and renamed over it.
bool nameUnnamed(Batch& batch, const Underway& file) {
    if (!file.replaces()) {
        if (linkUnnamed(batch, file.fd, file.leaf.c_str()) == 0) return true;
        // A file took the name since the look: it is replaced, as a rename would,
        // unless it is to be kept.
        if (errno != EEXIST || file.file->existing == Existing::Keep) return false;
    }
    const SignalsHeld held;
    for (int attempt = 0; attempt < TEMPORARY_NAME_TRIES; ++attempt) {
        const std::string temporary = temporaryName();
        if (linkUnnamed(batch, file.fd, temporary.c_str()) != 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        if (renameat(batch.folder, temporary.c_str(), batch.folder, file.leaf.c_str()) == 0) {
            return true;
        }
        const int error = errno;
        unlinkat(batch.folder, temporary.c_str(), 0);
        errno = error;
        return false;
    }
    return false;
}

// True when the named temporary file of `file` has the target's name, which
// nothing had: linked to it, the temporary name then removed with its guard. A
// file system without hard links (FAT) takes a rename that replaces nothing, where
// the system has one. False with errno, EEXIST when something has the name.
bool linkNamed(int folder, const Underway& file) {
    if (linkat(folder, file.temporary.c_str(), folder, file.leaf.c_str(), 0) == 0) {
        removeTemporaryFile(file.guard);
        return true;
    }
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (errno == EPERM || errno == EOPNOTSUPP) {
        if (renameat2(folder, file.temporary.c_str(), folder, file.leaf.c_str(),
                      RENAME_NOREPLACE) != 0) {
            return false;
        }
        releaseTemporaryFile(file.guard);
        return true;
    }
#endif
    return false;
}

// True when the rename of the named temporary file to the target is done; the
// guard is ended in the same hold, so that no signal removes a file of that
// name afterwards.
bool renameNamed(int folder, const Underway& file) {
    const SignalsHeld held;
    if (file.file->existing == Existing::Keep) return linkNamed(folder, file);
    if (renameat(folder, file.temporary.c_str(), folder, file.leaf.c_str()) != 0) return false;
    releaseTemporaryFile(file.guard);
    return true;
}

// True when `file`, whose unnamed file could not be linked, was written the
// named way instead: neither way of linking works here (a kernel that lets only
// a privileged caller link a descriptor, and no /proc, as in a chroot), so the
// batch goes on the named way.
bool writtenNamedInstead(Batch& batch, Underway& file) {
    if (errno != ENOENT || access("/proc/self/fd", X_OK) == 0) return false;
    batch.way = Way::Named;
    close(file.fd);
    file.fd = -1;
    writeNamed(batch, file, true);
    return !file.failed() && renameNamed(batch.folder, file);
}

// Gives the written files of `files` their names, flushed to the disc first
// when the batch flushes them together. True when any took its name.
bool nameAll(Batch& batch, std::span<Underway> files) {
    if (batch.together) flushTogether(batch, files);
    bool named = false;
    for (Underway& file : files) {
        if (file.failed()) continue;
        const bool done = file.way == Way::Unnamed
                              ? nameUnnamed(batch, file) || writtenNamedInstead(batch, file)
                              : renameNamed(batch.folder, file);
        if (!done) {
            const bool kept = errno == EEXIST && file.file->existing == Existing::Keep;
            if (!file.failed()) file.fail(kept ? Replacement::Exists : Replacement::File);
            continue;
        }
        named = true;
        if (file.fd >= 0) close(file.fd);
        file.fd = -1;
    }
    return named;
}

void replaceIn(Batch& batch, std::vector<Underway>& files) {
#if defined(O_TMPFILE)
    batch.way = Way::Unnamed;
#endif
    // One file is flushed by its own fsync: a syncfs would wait on every file of
    // the file system.
    batch.together = HAS_SYNCFS && files.size() > 1;
    bool named = false;
    for (std::size_t first = 0; first < files.size();) {
        const std::size_t next = writeFrom(batch, files, first);
        named = nameAll(batch, std::span(files).subspan(first, next - first)) || named;
        first = next;
    }
    // The names are on the disc once the folder is. The files are in place
    // already: a folder that cannot be flushed (some file systems refuse)
    // changes nothing.
    if (named) fsync(batch.folder);
}

}  // namespace

void replaceBatch(std::span<BatchFile> files, const std::string& spared) {
    if (files.empty()) return;
    std::vector<Underway> underway;
    underway.reserve(files.size());
    for (BatchFile& file : files) {
        underway.emplace_back(file);
        if (underway.back().leaf.empty()) underway.back().fail(Replacement::File, ENOENT);
    }
    Batch batch;
    bool planted = false;
    batch.folder = openFolder(folderOf(files.front().target), O_RDONLY, planted);
    if (batch.folder < 0) {
        // A missing folder is told as the file's: the name given is what is wrong.
        const Replacement where = planted           ? Replacement::PlantedFolder
                                  : errno == ENOENT ? Replacement::File
                                                    : Replacement::Folder;
        const int error = errno;
        for (Underway& file : underway) {
            if (!file.failed()) file.fail(where, error);
        }
        return;
    }
    struct stat sparedStatus {};
    if (!spared.empty() && stat(spared.c_str(), &sparedStatus) == 0) batch.spared = &sparedStatus;
    replaceIn(batch, underway);
    close(batch.folder);
}

FolderKind folderKind(const std::string& name) {
    bool planted = false;
    const int fd = openFolder(name, LOOK_FLAGS, planted);
    if (planted) return FolderKind::PlantedLink;
    if (fd < 0) return FolderKind::NotAFolder;
    close(fd);
    return FolderKind::Folder;
}

int writeDenied(const std::string& name) {
    struct stat status {};
    if (fstatat(AT_FDCWD, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode)) {
        return 0;
    }
    return faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) == 0 ? 0 : errno;
}
