#include "app/files.hpp"

#include <climits>
#include <filesystem>
#include <new>
#include <system_error>

#include "console/text_format.hpp"
#include "system/file_guards.hpp"
#include "system/file_query.hpp"
#include "system/replace_file.hpp"
#include "system/safe_open.hpp"

namespace fs = std::filesystem;

namespace {

std::string cannotCreate(const std::string& cpcName) {
    return formatText("Impossible de créer le fichier %s", cpcName.c_str());
}

// The DOS file, checked, opened and measured.
bool openDosFile(ProgramState& state, std::string& message) {
    const FileKind kind = fileKind(state.dosName, true);
    if (kind != FileKind::Missing && kind != FileKind::Regular) {
        message = notAFile(state.dosName);
        return false;
    }
    OpenOutcome outcome = OpenOutcome::Failed;
    state.dosFile.reset(openStream(state.dosName, OpenFor::Reading, outcome));
    if (outcome == OpenOutcome::PlantedLink) {
        message = plantedLink(state.dosName);
        return false;
    }
    if (!state.dosFile) {
        message = formatText("%s : non trouvé", state.dosName.c_str());
        return false;
    }
    state.dosSize = measureFile(state.dosFile.get());
    if (state.dosSize < 0) {
        message = notAFile(state.dosName);
        return false;
    }
    if (state.dosSize > MAX_DOS_SIZE) {
        message = formatText("%s fait plus de 65536 octets", state.dosName.c_str());
        return false;
    }
    return true;
}

// In a same-name start, the DOS file's bytes go to the backup, which the DOS
// stream reads from then on.
bool backUpIfInPlace(ProgramState& state, std::string& message) {
    const std::optional<std::string> backupName = makeBackupName(state.dosName, state.cpcName);
    if (!backupName) return true;
    // A file that cannot be emptied is refused before its backup is made: the
    // backup would take its protection and stand in the way of the next start.
    if (writeDenied(state.cpcName) != 0) {
        message = cannotCreate(state.cpcName);
        return false;
    }
    FileStream backup = copyToBackup(state.dosName, state.dosFile, *backupName, state.dataBuffer,
                                     state.dosSize, message);
    if (!backup) return false;
    state.dosFile = std::move(backup);
    state.inPlace = true;
    return true;
}

// The bytes that the existing CPC file holds, read from its start into
// `cpcBytesBefore` so that they can go back; the stream is left at its start.
bool keepCpcBytes(ProgramState& state, std::string& message) {
    const std::int32_t size = measureFile(state.cpcFile.get());
    if (size < 0) {
        message = notAFile(state.cpcName);
        return false;
    }
    if (size > MAX_KEPT_CPC_SIZE) {
        message = formatText(
            "%s fait plus de %d octets, trop pour les garder/is over %d bytes, "
            "too many to keep",
            state.cpcName.c_str(), MAX_KEPT_CPC_SIZE, MAX_KEPT_CPC_SIZE);
        return false;
    }
    const auto length = static_cast<std::size_t>(size);
    try {
        state.cpcBytesBefore.resize(length);
    } catch (const std::bad_alloc&) {
        message = formatText(
            "%s : pas assez de mémoire pour garder ses octets/not enough memory "
            "to keep its bytes",
            state.cpcName.c_str());
        return false;
    }
    const bool read =
        std::fread(state.cpcBytesBefore.data(), 1, length, state.cpcFile.get()) == length;
    std::rewind(state.cpcFile.get());
    if (!read) {
        message = formatText("Impossible de lire le fichier %s/Cannot read file %s",
                             state.cpcName.c_str(), state.cpcName.c_str());
    }
    return read;
}

// The CPC file, created or emptied, and its second stream. Only a file can be
// one: a device or a pipe would take the header over its first bytes, or have
// no position to measure.
bool openCpcFile(ProgramState& state, std::string& message) {
    if (fileKind(state.cpcName, true) == FileKind::Other) {
        message = notAFile(state.cpcName);
        return false;
    }
    OpenOutcome outcome = OpenOutcome::Failed;
    state.cpcFile.reset(openStream(state.cpcName, OpenFor::Writing, outcome));
    if (outcome == OpenOutcome::PlantedLink) {
        message = plantedLink(state.cpcName);
        return false;
    }
    if (!state.cpcFile) {
        message = cannotCreate(state.cpcName);
        return false;
    }
    // In place the DOS file's bytes are in the data buffer already.
    if (!state.inPlace && !keepCpcBytes(state, message)) return false;
    // Guarded before it is emptied: from here on the file's bytes go back on the
    // way out until a header is written whole.
    markCpcFileWritten(state, false);
    if (!emptyFile(state.cpcFile.get())) {
        releaseOriginalBytes();
        const std::string reason = reasonText(errno);
        message = formatText("Impossible de vider le fichier %s/Cannot empty file %s (%s)",
                             state.cpcName.c_str(), state.cpcName.c_str(), reason.c_str());
        return false;
    }
    state.cpcReader.reset(openStream(state.cpcName, OpenFor::Reading, outcome));
    if (outcome == OpenOutcome::PlantedLink) {
        message = plantedLink(state.cpcName);
        return false;
    }
    if (!state.cpcReader) {
        message = formatText("Impossible de relire le fichier %s/Cannot read file %s back",
                             state.cpcName.c_str(), state.cpcName.c_str());
        return false;
    }
    // Unbuffered: a seek to a position that a buffered stream still holds may be
    // served from its buffer, and then a header written since would not be seen.
    std::setvbuf(state.cpcReader.get(), nullptr, _IONBF, 0);
    return true;
}

// What the CPC file held before start-up emptied it.
std::span<const std::uint8_t> bytesBefore(const ProgramState& state) {
    if (!state.inPlace) return state.cpcBytesBefore;
    return std::span(state.dataBuffer).first(static_cast<std::size_t>(state.dosSize));
}

}  // namespace

std::string checkBackup(const std::string& dosName, std::size_t dosSize,
                        const std::string& backupName) {
    if (backupName.empty()) {
        return formatText("%s : nom trop court pour une sauvegarde/name too short for a backup",
                          dosName.c_str());
    }
    if (sameFile(backupName, dosName)) {
        return formatText(
            "%s : la sauvegarde %s serait ce fichier même/the backup %s would be this very file",
            dosName.c_str(), backupName.c_str(), backupName.c_str());
    }
    std::error_code error;
    if (dosSize == 0 && fileKind(backupName, true) == FileKind::Regular &&
        fs::file_size(backupName, error) > 0 && !error) {
        return formatText(
            "%s : vide, alors que la sauvegarde %s ne l'est pas/empty, while the backup %s is not",
            dosName.c_str(), backupName.c_str(), backupName.c_str());
    }
    return {};
}

std::optional<std::string> makeBackupName(const std::string& dosName, const std::string& cpcName) {
    if (!sameFile(dosName, cpcName)) return std::nullopt;
    if (fs::path(dosName).filename().string().size() < 3) return std::string{};
    std::string backupName = dosName;
    backupName.replace(backupName.size() - 3, 3, "bak");
    return backupName;
}

bool writeBackup(const std::string& backupName, const std::string& dosName,
                 std::span<const std::uint8_t> bytes, std::string& reason) {
    return replaceFileLike(backupName, dosName, {bytes}, reason);
}

FileStream copyToBackup(std::string& dosName, FileStream& dosFile, const std::string& backupName,
                        std::vector<std::uint8_t>& dataBuffer, std::int32_t dosSize,
                        std::string& message) {
    message = checkBackup(dosName, static_cast<std::size_t>(dosSize), backupName);
    if (!message.empty()) return {};
    const auto size = static_cast<std::size_t>(dosSize);
    if (std::fread(dataBuffer.data(), 1, size, dosFile.get()) != size) {
        message = formatText("Impossible de lire le fichier %s/Cannot read file %s",
                             dosName.c_str(), dosName.c_str());
        return {};
    }
    std::string reason;
    if (!writeBackup(backupName, dosName, std::span(dataBuffer).first(size), reason)) {
        message = formatText("Impossible d'écrire la sauvegarde %s/Cannot write backup %s",
                             backupName.c_str(), backupName.c_str());
        return {};
    }
    OpenOutcome outcome = OpenOutcome::Failed;
    FileStream reader(openStream(backupName, OpenFor::Reading, outcome));
    if (outcome == OpenOutcome::PlantedLink) {
        message = plantedLink(backupName);
        return {};
    }
    if (!reader) {
        message = formatText("Impossible de relire la sauvegarde %s/Cannot read backup %s back",
                             backupName.c_str(), backupName.c_str());
        return {};
    }
    dosFile.reset();
    dosName = backupName;
    return reader;
}

std::string notAFile(const std::string& name) {
    return formatText("%s n'est pas un fichier/is not a file", name.c_str());
}

std::string plantedLink(const std::string& name) {
    return formatText(
        "%s : lien d'un autre utilisateur dans un dossier partagé, non suivi/another user's "
        "link in a shared folder, not followed",
        name.c_str());
}

std::int32_t measureFile(std::FILE* stream) {
    std::fseek(stream, 0, SEEK_END);
    const long length = std::ftell(stream);
    std::fseek(stream, 0, SEEK_SET);
    if (length < 0) return -1;
    return length > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(length);
}

bool openFiles(ProgramState& state, std::string& message) {
    return openDosFile(state, message) && backUpIfInPlace(state, message) &&
           openCpcFile(state, message);
}

void markCpcFileWritten(ProgramState& state, bool written) {
    if (written) {
        releaseOriginalBytes();
    } else {
        guardOriginalBytes(state.cpcFile.get(), bytesBefore(state));
    }
}

bool restoreCpcFile(ProgramState& state, std::string& message) {
    if (putOriginalBytesBack()) return true;
    const std::string reason = reasonText(errno);
    const char* name = state.cpcName.c_str();
    message = state.inPlace
                  ? formatText(
                        "%s : octets non remis, ils restent dans %s/bytes not put back, "
                        "they stay in %s (%s)",
                        name, state.dosName.c_str(), state.dosName.c_str(), reason.c_str())
                  : formatText("%s : anciens octets non remis/former bytes not put back (%s)", name,
                               reason.c_str());
    return false;
}
