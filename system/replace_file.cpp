// What the whole-or-nothing writer does on every platform: the checks on the
// name, and the faults it gives.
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

// The fault of `name` after a replacement that ended in `replaced` with the error
// number `error`; of kind None when it was done.
WriteFault faultOf(const std::string& name, Replacement replaced, int error) {
    // A bare name has an empty parent path, and a message needs something to show: "out/a.img"
    // gives "out", "a.img" gives ".".
    const std::string folder = fs::path(name).parent_path().string();
    const std::string shownFolder = folder.empty() ? "." : folder;
    switch (replaced) {
        case Replacement::Done:
            return {};
        case Replacement::Folder:
            return {WriteFaultKind::Folder, shownFolder, error};
        case Replacement::PlantedFolder:
            return {WriteFaultKind::PlantedFolder, shownFolder, 0};
        case Replacement::Spared:
            return {WriteFaultKind::Spared, name, 0};
        case Replacement::Link:
            return {WriteFaultKind::Link, name, 0};
        case Replacement::NotAFile:
            return {WriteFaultKind::NotAFile, name, 0};
        case Replacement::Exists:
            // EEXIST is given here whatever `error` holds, so the fault reads the same whether or
            // not the platform filled the number in.
            return {WriteFaultKind::Exists, name, EEXIST};
        case Replacement::File:
            break;
    }
    return {WriteFaultKind::File, name, error};
}

}  // namespace

// `error` is written only for a folder and for a regular file that is not spared; on the other
// paths it keeps the caller's value, so callers start it at 0.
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
            // The error_code overload does not throw and gives false when the comparison fails, so
            // a spared file that does not exist spares nothing. This comes before the write check:
            // a read-only file that is also the spared one is told as Spared.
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

// Nothing is held open or locked afterwards, so the answer may be out of date by the time of a
// write, whose own fault is the one that counts.
WriteFault replaceRefusal(const std::string& name) {
    int error = 0;
    const Replacement refusal = lookByName(name, {}, error);
    return faultOf(name, refusal, error);
}

namespace {

// Writes the one file `file`, as replaceFile does.
bool replaceOneFile(BatchFile& file, WriteFault& fault) {
    // The span covers the caller's own object, so the outcome and error that replaceBatch stores
    // are read back from `file` just below.
    replaceBatch({&file, 1}, {});
    fault = faultOf(file.target, file.outcome, file.error);
    return file.outcome == Replacement::Done;
}

}  // namespace

bool replaceFile(const std::string& name, const std::vector<std::span<const std::uint8_t>>& parts,
                 WriteFault& fault, Existing existing) {
    // BatchFile only views `parts`; the caller's vector outlives the call, so nothing is copied.
    BatchFile file{name, parts, {}};
    file.existing = existing;
    return replaceOneFile(file, fault);
}

bool replaceFileLike(const std::string& name, const std::string& model,
                     const std::vector<std::span<const std::uint8_t>>& parts, WriteFault& fault) {
    BatchFile file{name, parts, model};
    return replaceOneFile(file, fault);
}

bool replaceFileFrom(const std::string& name, ByteSource& bytes, WriteFault& fault,
                     Existing existing) {
    BatchFile file{name, {}, {}};
    // Once `pieces` is set, writeBytes takes this branch and leaves the empty `parts` alone.
    file.pieces = &bytes;
    file.existing = existing;
    return replaceOneFile(file, fault);
}

// Only neighbours share a batch, as the order is kept: files in folders a, a, b, a make three
// batches.
std::vector<WriteFault> replaceFiles(std::span<const FileToReplace> files,
                                     const SparedFile& spared) {
    std::vector<WriteFault> messages(files.size());
    std::vector<BatchFile> batch;
    std::vector<std::size_t> batched;  // the index in `files` of each file of `batch`
    std::string batchFolder;
    const auto writeBatch = [&] {
        replaceBatch(batch, spared.name);
        for (std::size_t index = 0; index < batch.size(); ++index) {
            // Positions in a batch start again at 0, so `batched` leads back to the caller's: if
            // the second batch starts at files[2], its entry 0 fills messages[2]. Both vectors
            // must therefore grow and be cleared together.
            messages[batched[index]] =
                faultOf(batch[index].target, batch[index].outcome, batch[index].error);
        }
        batch.clear();
        batched.clear();
    };
    for (std::size_t index = 0; index < files.size(); ++index) {
        const FileToReplace& file = files[index];
        const std::string folder = fs::path(file.name).parent_path().string();
        // Folders are compared as text, so "out/a" and "./out/b" go in separate batches. The full
        // or foreign batch is written before this file joins, because a batch is handled in the
        // folder of its first target.
        if (!batch.empty() && (folder != batchFolder ||
                               batch.size() == static_cast<std::size_t>(GUARDED_TEMPORARY_FILES))) {
            writeBatch();
        }
        batchFolder = folder;
        batch.push_back({file.name, file.parts, {}});
        batch.back().existing = file.existing;
        batched.push_back(index);
    }
    // The loop writes a batch only when a further file arrives, so the last one is still waiting
    // here.
    if (!batch.empty()) writeBatch();
    return messages;
}

// These are errno numbers, which the generic category reads on every platform; the system category
// would take them for GetLastError codes on Windows.
std::string reasonText(int error) { return std::generic_category().message(error); }

bool writeBytes(int fd, const BatchFile& file) {
    if (file.pieces == nullptr) return writeParts(fd, file.parts);
    // An empty piece ends the file, so a source must not hand one out midway. Each piece is
    // written before the next is asked for, since that call may invalidate it.
    for (std::span<const std::uint8_t> piece = file.pieces->next(); !piece.empty();
         piece = file.pieces->next()) {
        if (!writeAll(fd, piece)) return false;
    }
    return true;
}

bool fillTemporaryFile(int fd, int guard, const BatchFile& file, bool flush) {
    bool written = writeBytes(fd, file);
    // After a failed write the flush is skipped, which leaves the errno of the write in place.
    if (flush) written = written && flushToDisc(fd);
    // Kept now because the close may change errno, and the close is done on failure too: `fd` is
    // spent whatever is returned.
    const int writeError = errno;
    const bool closed = closeDescriptor(fd);
    if (written && closed) return true;
    // The first failure is the one worth telling.
    if (!written) errno = writeError;
    removeTemporaryFile(guard);
    return false;
}
