#include "app/jobs/image_file.hpp"

#include <utility>

#include "app/files.hpp"
#include "app/jobs/inputs.hpp"
#include "console/text_format.hpp"
#include "system/file_query.hpp"
#include "system/replace_file.hpp"
#include "tape/cpc_tape.hpp"

namespace {

// An extended disc image of the largest format, 80 tracks of 10 sectors on two
// sides, is 860416 bytes; anything far larger is no disc. A tape: TAPE_MAX_SIZE.
constexpr std::size_t MAX_DISC_IMAGE_SIZE = std::size_t{1024} * 1024;

}  // namespace

std::string imageLine(const std::string& image, const std::string& reason) {
    return formatText("%s : %s", image.c_str(), reason.c_str());
}

Check holdImage(const std::string& name, bool mayCreate, bool force, ImageLock& lock) {
    std::string reason;
    switch (lockImage(name, mayCreate, lock, reason)) {
        case LockOutcome::Held:
            reason = force ? std::string() : splitLinks(name);
            if (reason.empty()) return std::nullopt;
            reason += " (--force)";
            break;
        case LockOutcome::InUse:
            reason = formatText(
                "image en cours de modification par un autre appel, %d s d'attente/image in use "
                "by another call, waited %d s",
                IMAGE_LOCK_WAIT_SECONDS, IMAGE_LOCK_WAIT_SECONDS);
            break;
        case LockOutcome::HeldByAnotherProgram:
            reason = formatText(
                "image verrouillée par un autre programme, %d s d'attente/image locked by "
                "another program, waited %d s",
                IMAGE_LOCK_WAIT_SECONDS, IMAGE_LOCK_WAIT_SECONDS);
            break;
        case LockOutcome::Failed:
            reason = "verrouillage impossible/cannot lock (" + reason + ")";
            break;
    }
    return Failure{ExitStatus::FileFailed, imageLine(name, reason)};
}

Check readImage(const std::string& name, ImageKind kind, bool mayBeMissing,
                std::vector<std::uint8_t>& bytes, bool& exists) {
    exists = fileKind(name, false) != FileKind::Missing;
    if (!exists && mayBeMissing) return std::nullopt;
    const bool disc = kind == ImageKind::Disc;
    const std::size_t limit = disc ? MAX_DISC_IMAGE_SIZE : TAPE_MAX_SIZE;
    if (Check failure = readInput(name, limit, bytes)) return failure;
    // Empty, as the lock makes an image still to be made, it is a new one.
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

Check writeWhole(const std::string& name, const std::vector<std::span<const std::uint8_t>>& parts) {
    std::string line;
    if (replaceFile(name, parts, line)) return std::nullopt;
    return Failure{ExitStatus::FileFailed, line};
}

SparedFile spareImage(const std::string& image, ImageKind kind) {
    return {image, kind == ImageKind::Disc ? "c'est l'image elle-même/it is the image itself"
                                           : "c'est la cassette elle-même/it is the tape itself"};
}

Check notSpared(const std::string& output, const SparedFile& spared) {
    if (!sameFile(output, spared.name)) return std::nullopt;
    return Failure{ExitStatus::FileFailed, imageLine(output, spared.reason)};
}

Check writeSparing(const std::string& name, const std::vector<std::span<const std::uint8_t>>& parts,
                   const SparedFile& spared) {
    const FileToReplace file[] = {{name, parts}};
    std::string line = replaceFiles(file, spared).front();
    if (line.empty()) return std::nullopt;
    return Failure{ExitStatus::FileFailed, std::move(line)};
}

bool isFileNameHere(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string_view::npos;
}

std::string noFileNameHere(const std::string& name) {
    return imageLine(name,
                     "pas un nom de fichier ici, donnez-en un/no file name here, give one (--get "
                     "NAME FILE)");
}

Check checkMadeUpName(const std::string& output, bool force) {
    if (force || fileKind(output, false) == FileKind::Missing) return std::nullopt;
    return Failure{ExitStatus::NotAnImage,
                   formatText("%s : existe déjà ; nommez le fichier pour le remplacer/exists; "
                              "name the file to replace it (--force)",
                              output.c_str())};
}
