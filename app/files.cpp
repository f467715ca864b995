#include "app/files.hpp"

#include <climits>
#include <filesystem>
#include <system_error>

#include "app/fault_text.hpp"
#include "console/text_format.hpp"
#include "header/header_entry.hpp"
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

// The file that a confirmed header replaces: a link of the caller's (the only kind
// openStream follows in a shared folder) is followed, since the writer follows none.
std::string writtenFile(const std::string& cpcName) {
    if (fileKind(cpcName, false) != FileKind::Link) return cpcName;
    std::error_code error;
    const fs::path target = fs::canonical(cpcName, error);
    return error ? cpcName : target.string();
}

// A reading stream on the CPC file, unbuffered: a seek to a position that a
// buffered stream still holds may be served from its buffer.
bool openCpcReader(ProgramState& state, std::string& message) {
    OpenOutcome outcome = OpenOutcome::Failed;
    FileStream reader(openStream(state.cpcTarget, OpenFor::Reading, outcome));
    if (outcome == OpenOutcome::PlantedLink) {
        message = plantedLink(state.cpcName);
        return false;
    }
    if (!reader) {
        message = formatText("Impossible de relire le fichier %s/Cannot read file %s back",
                             state.cpcName.c_str(), state.cpcName.c_str());
        return false;
    }
    std::setvbuf(reader.get(), nullptr, _IONBF, 0);
    state.cpcReader = std::move(reader);
    return true;
}

// The CPC file, created when missing, and in place emptied. Only a file can be
// one: a device or a pipe would take the header over its first bytes, or have no
// position to measure.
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
    if (measureFile(state.cpcFile.get()) < 0) {
        message = notAFile(state.cpcName);
        return false;
    }
    state.cpcTarget = writtenFile(state.cpcName);
    // In place the file is written in place, as all its names see it.
    if (const std::string reason = splitLinks(state.cpcTarget); !state.inPlace && !reason.empty()) {
        message = state.cpcName + " : " + reason;
        return false;
    }
    // Only a start in place writes through this stream; Windows would replace no
    // file that it holds open.
    if (!state.inPlace) state.cpcFile.reset();
    if (state.inPlace) {
        // Guarded before it is emptied: from here on the DOS file's bytes go back on
        // the way out until a header is written whole.
        guardOriginalBytes(
            state.cpcFile.get(),
            std::span(state.dataBuffer).first(static_cast<std::size_t>(state.dosSize)));
        if (!emptyFile(state.cpcFile.get())) {
            releaseOriginalBytes();
            const std::string reason = reasonText(errno);
            message = formatText("Impossible de vider le fichier %s/Cannot empty file %s (%s)",
                                 state.cpcName.c_str(), state.cpcName.c_str(), reason.c_str());
            return false;
        }
    }
    return openCpcReader(state, message);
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
    WriteFault fault;
    if (replaceFileLike(backupName, dosName, {bytes}, fault)) return true;
    reason = writeFaultLine(fault);
    return false;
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

std::string splitLinks(const std::string& name) {
    std::error_code error;
    // A folder's links are its own and its subfolders' entries: no replacement splits them.
    if (!fs::is_regular_file(name, error)) return {};
    const std::uintmax_t count = fs::hard_link_count(name, error);
    if (error || count < 2) return {};
    const auto links = static_cast<unsigned>(count);
    return formatText(
        "fichier à %u noms (liens physiques), une écriture les séparerait/file of %u names "
        "(hard links), a write would split them",
        links, links);
}

std::string plantedLink(const std::string& name) { return name + " : " + plantedLinkReason(); }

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

namespace {

// In place the DOS file itself was emptied at start-up, its bytes in the backup:
// the header and them are written into it, all its names seeing them.
bool writeInPlace(ProgramState& state, std::span<const std::uint8_t> data) {
    std::FILE* const file = state.cpcFile.get();
    // A failed write earlier in the run leaves the stream's error flag set.
    std::clearerr(file);
    std::fseek(file, 0, SEEK_SET);
    const bool written = std::fwrite(state.header.data(), 1, HEADER_SIZE, file) == HEADER_SIZE &&
                         std::fwrite(data.data(), 1, data.size(), file) == data.size() &&
                         std::fflush(file) == 0;
    // Until one is written whole the DOS file's bytes go back on the way out.
    if (written) {
        releaseOriginalBytes();
    } else {
        guardOriginalBytes(file, data);
    }
    return written;
}

}  // namespace

WriteResult writeCpcFile(ProgramState& state) {
    if (!readDosBytesAgain(state.dosFile.get(), state.dataBuffer, state.dosSize))
        return WriteResult::ReadFailed;
    const std::span<const std::uint8_t> data =
        std::span(state.dataBuffer).first(static_cast<std::size_t>(state.dosSize));
    std::string message;
    if (state.inPlace) {
        if (!writeInPlace(state, data)) return WriteResult::WriteFailed;
    } else {
        // Closed first: Windows replaces no file that a stream holds open.
        state.cpcReader.reset();
        WriteFault fault;
        const bool written = replaceFile(state.cpcTarget, {state.header, data}, fault);
        if (!written) message = writeFaultLine(fault);
        // A reader that cannot be had leaves none: choice 2 then shows nothing.
        (void)openCpcReader(state, message);
        if (!written) return WriteResult::WriteFailed;
    }
    state.cpcSize = static_cast<std::int32_t>(HEADER_SIZE) + state.dosSize;
    return WriteResult::Written;
}

bool restoreCpcFile(ProgramState& state, std::string& message) {
    if (putOriginalBytesBack()) return true;
    const std::string reason = reasonText(errno);
    const char* name = state.cpcName.c_str();
    message = formatText(
        "%s : octets non remis, ils restent dans %s/bytes not put back, they stay in %s (%s)", name,
        state.dosName.c_str(), state.dosName.c_str(), reason.c_str());
    return false;
}
