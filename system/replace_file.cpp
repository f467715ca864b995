// What the whole-or-nothing writer does on every platform: the checks on the
// name, and the message lines of its failures.
#include "system/replace_file.hpp"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "system/file_guards.hpp"
#include "system/file_query.hpp"
#include "system/replace_file_platform.hpp"
#include "system/write_all.hpp"

namespace fs = std::filesystem;

namespace {

// The message line of a folder `folder` in which no file can be made for `reason`.
std::string cannotWriteIn(const std::string& folder, const std::string& reason) {
    return (folder.empty() ? "." : folder) +
           " : écriture impossible dans ce dossier/cannot write in this folder (" + reason + ")";
}

// The reason for a refusal `replaced` of a file, with the error number `error`.
std::string refusalReason(Replacement replaced, int error) {
    switch (replaced) {
        // Followed, a link planted in a shared folder would let its owner choose
        // the file replaced; the kernel's protection of such links covers opens,
        // not a rename onto the link's target.
        case Replacement::Link:
            return "symbolic link";
        // A rename would put a file in the place of a pipe or a device (/dev/null...).
        case Replacement::NotAFile:
            return "not a file";
        case Replacement::Done:
            return {};
        case Replacement::Folder:
        case Replacement::File:
        case Replacement::Spared:
        case Replacement::PlantedFolder:
            break;
    }
    return reasonText(error);
}

// The message line of `name` after a replacement that ended in `replaced` with
// the error number `error`; empty when it was done.
std::string failureLine(const std::string& name, Replacement replaced, int error,
                        const SparedFile& spared) {
    const std::string folder = fs::path(name).parent_path().string();
    switch (replaced) {
        case Replacement::Done:
            return {};
        case Replacement::Folder:
            return cannotWriteIn(folder, reasonText(error));
        case Replacement::Spared:
            return name + " : " + spared.reason;
        case Replacement::PlantedFolder:
            return (folder.empty() ? "." : folder) + " : " + plantedLinkReason();
        case Replacement::File:
        case Replacement::Link:
        case Replacement::NotAFile:
            break;
    }
    return cannotWrite(name, refusalReason(replaced, error));
}

}  // namespace

Replacement lookByName(const std::string& target, const std::string& spared, int& error) {
    switch (fileKind(target, false)) {
        case FileKind::Link:
            return Replacement::Link;
        case FileKind::Directory:
            error = EISDIR;
            return Replacement::File;
        case FileKind::Other:
            return Replacement::NotAFile;
        case FileKind::Regular:
            if (std::error_code same; !spared.empty() && fs::equivalent(target, spared, same)) {
                return Replacement::Spared;
            }
            error = writeDenied(target);
            return error == 0 ? Replacement::Done : Replacement::File;
        case FileKind::Missing:
            break;
    }
    return Replacement::Done;
}

std::string replaceRefusal(const std::string& name) {
    int error = 0;
    const Replacement refusal = lookByName(name, {}, error);
    return refusalReason(refusal, error);
}

bool replaceFile(const std::string& name, const std::vector<std::span<const std::uint8_t>>& parts,
                 std::string& message) {
    return replaceFileLike(name, {}, parts, message);
}

namespace {

// Writes the one file `file`, as replaceFile does.
bool replaceOneFile(BatchFile& file, std::string& message) {
    replaceBatch({&file, 1}, {});
    message = failureLine(file.target, file.outcome, file.error, {});
    return file.outcome == Replacement::Done;
}

}  // namespace

bool replaceFileLike(const std::string& name, const std::string& model,
                     const std::vector<std::span<const std::uint8_t>>& parts,
                     std::string& message) {
    BatchFile file{name, parts, model};
    return replaceOneFile(file, message);
}

bool replaceFileFrom(const std::string& name, ByteSource& bytes, std::string& message) {
    BatchFile file{name, {}, {}};
    file.pieces = &bytes;
    return replaceOneFile(file, message);
}

std::vector<std::string> replaceFiles(std::span<const FileToReplace> files,
                                      const SparedFile& spared) {
    std::vector<std::string> messages(files.size());
    std::vector<BatchFile> batch;
    std::vector<std::size_t> batched;  // the index in `files` of each file of `batch`
    std::string batchFolder;
    const auto writeBatch = [&] {
        replaceBatch(batch, spared.name);
        for (std::size_t index = 0; index < batch.size(); ++index) {
            messages[batched[index]] =
                failureLine(batch[index].target, batch[index].outcome, batch[index].error, spared);
        }
        batch.clear();
        batched.clear();
    };
    for (std::size_t index = 0; index < files.size(); ++index) {
        const FileToReplace& file = files[index];
        const std::string folder = fs::path(file.name).parent_path().string();
        if (!batch.empty() && (folder != batchFolder ||
                               batch.size() == static_cast<std::size_t>(GUARDED_TEMPORARY_FILES))) {
            writeBatch();
        }
        batchFolder = folder;
        batch.push_back({file.name, file.parts, {}});
        batched.push_back(index);
    }
    if (!batch.empty()) writeBatch();
    return messages;
}

std::string cannotWrite(const std::string& name, const std::string& reason) {
    return name + " : écriture impossible/cannot write (" + reason + ")";
}

std::string plantedLinkReason() {
    return "lien d'un autre utilisateur dans un dossier partagé, non suivi/another user's link in "
           "a shared folder, not followed";
}

std::string reasonText(int error) { return std::generic_category().message(error); }

bool writeBytes(int fd, const BatchFile& file) {
    if (file.pieces == nullptr) return writeParts(fd, file.parts);
    for (std::span<const std::uint8_t> piece = file.pieces->next(); !piece.empty();
         piece = file.pieces->next()) {
        if (!writeAll(fd, piece)) return false;
    }
    return true;
}

bool fillTemporaryFile(int fd, int guard, const BatchFile& file, bool flush) {
    bool written = writeBytes(fd, file);
    if (flush) written = written && flushToDisc(fd);
    const int writeError = errno;
    const bool closed = closeDescriptor(fd);
    if (written && closed) return true;
    // The first failure is the one worth telling.
    if (!written) errno = writeError;
    removeTemporaryFile(guard);
    return false;
}
