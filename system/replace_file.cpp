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

// The message line of `name` after a replacement that ended in `replaced` with
// the error number `error`; empty when it was done.
std::string failureLine(const std::string& name, Replacement replaced, int error) {
    switch (replaced) {
        case Replacement::Done:
            return {};
        case Replacement::Folder:
            return cannotWriteIn(fs::path(name).parent_path().string(), reasonText(error));
        case Replacement::File:
            break;
    }
    return cannotWrite(name, reasonText(error));
}

}  // namespace

std::string replaceRefusal(const std::string& name) {
    switch (fileKind(name, false)) {
        // Followed, a link planted in a shared folder would let its owner choose
        // the file replaced; the kernel's protection of such links covers opens,
        // not a rename onto the link's target.
        case FileKind::Link:
            return "symbolic link";
        case FileKind::Directory:
            return reasonText(EISDIR);
        // A rename would put a file in the place of a pipe or a device (/dev/null...).
        case FileKind::Other:
            return "not a file";
        case FileKind::Regular:
            if (const int denied = writeDenied(name); denied != 0) return reasonText(denied);
            break;
        case FileKind::Missing:
            break;
    }
    return {};
}

bool replaceFile(const std::string& name, const std::vector<std::span<const std::uint8_t>>& parts,
                 std::string& message) {
    return replaceFileLike(name, {}, parts, message);
}

bool replaceFileLike(const std::string& name, const std::string& model,
                     const std::vector<std::span<const std::uint8_t>>& parts,
                     std::string& message) {
    const std::string refusal = replaceRefusal(name);
    if (!refusal.empty()) {
        message = cannotWrite(name, refusal);
        return false;
    }
    const Replacement replaced = replaceWhole(name, model, parts);
    message = failureLine(name, replaced, errno);
    return replaced == Replacement::Done;
}

std::vector<std::string> replaceFiles(std::span<const FileToReplace> files) {
    std::vector<std::string> messages(files.size());
    std::vector<BatchFile> batch;
    std::vector<std::size_t> batched;  // the index in `files` of each file of `batch`
    std::string batchFolder;
    const auto writeBatch = [&] {
        replaceBatch(batch);
        for (std::size_t index = 0; index < batch.size(); ++index) {
            messages[batched[index]] =
                failureLine(batch[index].target, batch[index].outcome, batch[index].error);
        }
        batch.clear();
        batched.clear();
    };
    for (std::size_t index = 0; index < files.size(); ++index) {
        const FileToReplace& file = files[index];
        const std::string refusal = replaceRefusal(file.name);
        if (!refusal.empty()) {
            messages[index] = cannotWrite(file.name, refusal);
            continue;
        }
        const std::string folder = fs::path(file.name).parent_path().string();
        if (!batch.empty() && (folder != batchFolder ||
                               batch.size() == static_cast<std::size_t>(GUARDED_TEMPORARY_FILES))) {
            writeBatch();
        }
        batchFolder = folder;
        batch.push_back({file.name, file.parts});
        batched.push_back(index);
    }
    if (!batch.empty()) writeBatch();
    return messages;
}

std::string cannotWrite(const std::string& name, const std::string& reason) {
    return name + " : écriture impossible/cannot write (" + reason + ")";
}

std::string reasonText(int error) { return std::generic_category().message(error); }

bool fillTemporaryFile(int fd, int guard, ByteParts parts, bool flush) {
    bool written = true;
    for (const std::span<const std::uint8_t> part : parts) {
        written = written && writeAll(fd, part);
    }
    if (flush) written = written && flushToDisc(fd);
    const int writeError = errno;
    const bool closed = closeDescriptor(fd);
    if (written && closed) return true;
    // The first failure is the one worth telling.
    if (!written) errno = writeError;
    removeTemporaryFile(guard);
    return false;
}
