#include "app/jobs/image_file.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "app/fault_text.hpp"
#include "app/files.hpp"
#include "app/jobs/inputs.hpp"
#include "app/jobs/standard_files.hpp"
#include "console/text_format.hpp"
#include "system/file_query.hpp"
#include "system/replace_file.hpp"
#include "system/standard_streams.hpp"
#include "tape/cpc_tape.hpp"

namespace {

// An extended disc image of the largest format, 80 tracks of 10 sectors on two
// sides, is 860416 bytes; anything far larger is no disc. A tape: TAPE_MAX_SIZE.
constexpr std::size_t MAX_DISC_IMAGE_SIZE = std::size_t{1024} * 1024;

// The longest wait that GORBEL_LOCK_WAIT may ask for: an hour.
constexpr int LOCK_WAIT_MOST = 3600;

// How many seconds a writer waits for another's hold: GORBEL_LOCK_WAIT's, when it
// is a whole number of seconds up to LOCK_WAIT_MOST, else IMAGE_LOCK_WAIT_SECONDS.
int lockWaitSeconds() {
    const char* given = std::getenv("GORBEL_LOCK_WAIT");
    if (given == nullptr) return IMAGE_LOCK_WAIT_SECONDS;
    const std::string_view text = given;
    if (text.empty() || text.size() > 4) return IMAGE_LOCK_WAIT_SECONDS;
    int seconds = 0;
    for (const char digit : text) {
        if (digit < '0' || digit > '9') return IMAGE_LOCK_WAIT_SECONDS;
        seconds = seconds * 10 + (digit - '0');
    }
    return seconds <= LOCK_WAIT_MOST ? seconds : IMAGE_LOCK_WAIT_SECONDS;
}

}  // namespace

std::string imageLine(const std::string& image, const std::string& reason) {
    return formatText("%s : %s", image.c_str(), reason.c_str());
}

Check holdImage(const std::string& name, bool mayCreate, bool force, ImageLock& lock) {
    // A stream can be read as an image, never held nor written back whole.
    if (isStandardStream(name)) {
        return Failure{ExitStatus::WrongUsage,
                       "- : une image que l'appel change est un fichier, pas un flux/an image that "
                       "the call changes is a file, no stream"};
    }
    std::string reason;
    const int wait = lockWaitSeconds();
    switch (lockImage(name, mayCreate, lock, reason, std::chrono::seconds(wait))) {
        case LockOutcome::Held:
            // What the writer would refuse (a folder, a link) is refused as it would
            // be, before anything is read: no --force writes it.
            if (const WriteFault refusal = replaceRefusal(name);
                refusal.kind != WriteFaultKind::None) {
                return Failure{ExitStatus::FileFailed, writeFaultLine(refusal)};
            }
            return notSplit(name, force);
        case LockOutcome::InUse:
            reason = formatText(
                "image en cours de modification par un autre appel, %d s d'attente/image in use "
                "by another call, waited %d s",
                wait, wait);
            break;
        case LockOutcome::HeldByAnotherProgram:
            reason = formatText(
                "image verrouillée par un autre programme, %d s d'attente/image locked by "
                "another program, waited %d s",
                wait, wait);
            break;
        case LockOutcome::Failed:
            reason = "verrouillage impossible/cannot lock (" + reason + ")";
            break;
    }
    return Failure{ExitStatus::FileFailed, imageLine(name, reason)};
}

Check notSplit(const std::string& name, bool force) {
    const std::string reason = force || isStandardStream(name) ? std::string() : splitLinks(name);
    if (reason.empty()) return std::nullopt;
    return Failure{ExitStatus::FileFailed, imageLine(name, reason + " (--force)")};
}

Check readImage(const std::string& name, ImageKind kind, bool mayBeMissing,
                std::vector<std::uint8_t>& bytes, bool& exists) {
    // Standard input is there whatever a file named "-" would be: what it gives is read
    // and checked as any image is.
    exists = isStandardStream(name) || fileKind(name, false) != FileKind::Missing;
    if (!exists && mayBeMissing) return std::nullopt;
    const bool disc = kind == ImageKind::Disc;
    const std::size_t limit = disc ? MAX_DISC_IMAGE_SIZE : TAPE_MAX_SIZE;
    if (Check failure = readInput(name, limit, bytes)) return failure;
    // Empty, nothing was ever written in it: a new one.
    if (bytes.empty() && mayBeMissing) exists = false;
    if (bytes.size() <= limit) return std::nullopt;
    if (disc) {
        return Failure{ExitStatus::NotAnImage,
                       imageLine(name, "trop grand pour un disque CPC/too large for a CPC disc")};
    }
    const auto shown = static_cast<unsigned>(limit);
    return Failure{ExitStatus::NotAnImage,
                   imageLine(name, formatText("plus de %u octets (16 Mio), trop grand pour une "
                                              "cassette/over %u bytes (16 MiB), too large for a "
                                              "tape",
                                              shown, shown))};
}

namespace {

// The failure of the write of `name` that ended in `fault`: status 5 for a name made up
// that something took (checkMadeUpName), 1 for any other.
Failure writeFailure(const std::string& name, const WriteFault& fault,
                     const SparedFile& spared = {}) {
    if (fault.kind == WriteFaultKind::Exists) {
        return Failure{ExitStatus::NotAnImage, writeFaultLine(fault)};
    }
    return Failure{ExitStatus::FileFailed, withStreamHint(name, writeFaultLine(fault, spared))};
}

}  // namespace

Check writeWhole(const std::string& name, const std::vector<std::span<const std::uint8_t>>& parts,
                 Existing existing) {
    if (isStandardStream(name)) return writeStandardOutputFile(parts);
    WriteFault fault;
    if (replaceFile(name, parts, fault, existing)) return std::nullopt;
    return writeFailure(name, fault);
}

SparedFile spareImage(const std::string& image, ImageKind kind) {
    return {image, kind == ImageKind::Disc ? "c'est l'image elle-même/it is the image itself"
                                           : "c'est la cassette elle-même/it is the tape itself"};
}

Check notSpared(const std::string& output, const SparedFile& spared) {
    if (isStandardStream(output) || !sameFile(output, spared.name)) return std::nullopt;
    return Failure{ExitStatus::FileFailed, imageLine(output, spared.reason)};
}

Check writeWholeFrom(const std::string& name, ByteSource& bytes) {
    if (isStandardStream(name)) return writeStandardOutputFrom(bytes);
    WriteFault fault;
    if (replaceFileFrom(name, bytes, fault)) return std::nullopt;
    return writeFailure(name, fault);
}

Check writeSparing(const std::string& name, const std::vector<std::span<const std::uint8_t>>& parts,
                   const SparedFile& spared, bool force, Existing existing) {
    if (isStandardStream(name)) return writeStandardOutputFile(parts);
    // The image itself is told as such first: no --force writes it.
    Check failure = notSpared(name, spared);
    if (!failure) failure = notSplit(name, force);
    if (failure) return failure;
    const FileToReplace file[] = {{name, parts, existing}};
    const WriteFault fault = replaceFiles(file, spared).front();
    if (fault.kind == WriteFaultKind::None) return std::nullopt;
    return writeFailure(name, fault, spared);
}

bool isFileNameHere(std::string_view name) {
    // What Windows keeps for itself, and would read as a stream (:) or a pattern.
    const auto plain = [](char character) {
        return character > ' ' && character < 0x7F &&
               std::string_view("/\\:*?\"<>|").find(character) == std::string_view::npos;
    };
    // Spaces only inside it; a leading dot would hide the file, and "." and ".."
    // are folders.
    return !name.empty() && name.front() != '.' && plain(name.front()) && plain(name.back()) &&
           std::all_of(name.begin(), name.end(),
                       [&](char character) { return character == ' ' || plain(character); });
}

std::string noFileNameHere(const std::string& name) {
    return imageLine(name,
                     "pas un nom de fichier ici, donnez-en un/no file name here, give one (--get "
                     "NAME FILE)");
}

Check checkMadeUpName(const std::string& output, bool force) {
    if (force || fileKind(output, false) == FileKind::Missing) return std::nullopt;
    return Failure{ExitStatus::NotAnImage,
                   writeFaultLine({WriteFaultKind::Exists, output, EEXIST})};
}

Check checkFolderTo(const std::string& folder) {
    switch (folderKind(folder)) {
        case FolderKind::Folder:
            return std::nullopt;
        case FolderKind::NotAFolder:
            return Failure{ExitStatus::FileFailed,
                           imageLine(folder, fileKind(folder, true) == FileKind::Missing
                                                 ? "dossier absent/no such folder (--to)"
                                                 : "pas un dossier/not a folder (--to)")};
        case FolderKind::PlantedLink:
            break;
    }
    return Failure{ExitStatus::FileFailed, imageLine(folder, plantedLinkReason() + " (--to)")};
}
