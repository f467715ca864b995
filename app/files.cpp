#include "app/files.hpp"

#include <climits>
#include <filesystem>
#include <system_error>

#include "console/text_format.hpp"

namespace {

// False for a directory, a pipe, a device, or a link to one: for anything that
// exists and is not a file.
bool isRegularOrMissing(const std::string& name) {
    std::error_code error;
    const auto status = std::filesystem::status(name, error);
    return error || !std::filesystem::exists(status) || std::filesystem::is_regular_file(status);
}

// Checks the backup name, then saves the DOS file's bytes under it.
bool makeBackup(ProgramState& state, const std::string& backupName, std::string& message) {
    const std::string problem = backupNameProblem(state.dosName, backupName);
    if (!problem.empty()) {
        message = problem + ". Désolé.\n";
        return false;
    }
    FileStream backup = copyToBackup(state.dosName, state.dosFile, backupName, state.dataBuffer,
                                     state.dosSize, message);
    if (!backup) return false;
    state.dosFile = std::move(backup);
    return true;
}

}  // namespace

bool sameFile(const std::string& first, const std::string& second) {
    if (first == second) return true;
    std::error_code error;
    return std::filesystem::equivalent(first, second, error) && !error;
}

std::string backupNameProblem(const std::string& dosName, const std::string& backupName) {
    if (backupName.empty()) {
        return formatText("%s : nom trop court pour une sauvegarde/name too short for a backup",
                          dosName.c_str());
    }
    if (sameFile(backupName, dosName)) {
        return formatText(
            "%s : la sauvegarde %s serait ce fichier même/the backup %s would be this very file",
            dosName.c_str(), backupName.c_str(), backupName.c_str());
    }
    return {};
}

std::optional<std::string> makeBackupName(const std::string& dosName, const std::string& cpcName) {
    if (!sameFile(dosName, cpcName)) return std::nullopt;
    if (dosName.size() < 3) return std::string{};
    std::string backupName = dosName;
    backupName.replace(backupName.size() - 3, 3, "bak");
    return backupName;
}

FileStream copyToBackup(std::string& dosName, FileStream& dosFile, const std::string& backupName,
                        std::vector<std::uint8_t>& dataBuffer, std::int32_t dosSize,
                        std::string& message) {
    const auto size = static_cast<std::size_t>(dosSize);
    // Read before the backup is created, so that a file that cannot be read
    // leaves no empty backup behind.
    if (std::fread(dataBuffer.data(), 1, size, dosFile.get()) != size) {
        message = formatText("Impossible de lire le fichier %s/Cannot read file %s. Désolé.\n",
                             dosName.c_str(), dosName.c_str());
        return {};
    }
    const std::string failed =
        formatText("Impossible d'écrire la sauvegarde %s/Cannot write backup %s. Désolé.\n",
                   backupName.c_str(), backupName.c_str());
    // A device or a pipe would swallow the bytes, or block: only a file can keep them.
    if (!isRegularOrMissing(backupName)) {
        message = failed;
        return {};
    }
    FileStream backup(std::fopen(backupName.c_str(), "w+b"));
    if (!backup) {
        message = failed;
        return {};
    }
    const bool written = std::fwrite(dataBuffer.data(), 1, size, backup.get()) == size &&
                         std::fflush(backup.get()) == 0;
    if (std::fclose(backup.release()) != 0 || !written) {
        message = failed;
        return {};
    }
    FileStream reader(std::fopen(backupName.c_str(), "rb"));
    if (!reader) {
        message = formatText(
            "Impossible de relire la sauvegarde %s/Cannot read backup %s back. "
            "Désolé.\n",
            backupName.c_str(), backupName.c_str());
        return {};
    }
    dosFile.reset();
    dosName = backupName;
    return reader;
}

std::int32_t measureFile(std::FILE* stream) {
    std::fseek(stream, 0, SEEK_END);
    const long length = std::ftell(stream);
    std::fseek(stream, 0, SEEK_SET);
    if (length < 0) return -1;
    return length > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(length);
}

bool openFiles(ProgramState& state, std::string& message) {
    if (!isRegularOrMissing(state.dosName)) {
        message =
            formatText("%s n'est pas un fichier/is not a file. Désolé.\n", state.dosName.c_str());
        return false;
    }
    state.dosFile.reset(std::fopen(state.dosName.c_str(), "rb"));
    if (!state.dosFile) {
        message = formatText("%s : non trouvé. Désolé.\n", state.dosName.c_str());
        return false;
    }
    state.dosSize = measureFile(state.dosFile.get());
    if (state.dosSize < 0) {
        message =
            formatText("%s n'est pas un fichier/is not a file. Désolé.\n", state.dosName.c_str());
        return false;
    }
    if (state.dosSize > MAX_DOS_SIZE) {
        message = formatText("%s fait plus de 65536 octets. Désolé.\n", state.dosName.c_str());
        return false;
    }
    const std::optional<std::string> backupName = makeBackupName(state.dosName, state.cpcName);
    if (backupName && !makeBackup(state, *backupName, message)) return false;
    state.cpcFile.reset(std::fopen(state.cpcName.c_str(), "w+b"));
    if (!state.cpcFile) {
        message = formatText("Impossible de créer le fichier %s. Désolé.\n", state.cpcName.c_str());
        return false;
    }
    // The CPC file is measured at every menu pass and written from its start: a
    // pipe or a terminal, where no position can be set, cannot be one.
    if (measureFile(state.cpcFile.get()) < 0) {
        message =
            formatText("%s n'est pas un fichier/is not a file. Désolé.\n", state.cpcName.c_str());
        return false;
    }
    state.cpcReader.reset(std::fopen(state.cpcName.c_str(), "rb"));
    if (!state.cpcReader) {
        message = formatText(
            "Impossible de relire le fichier %s/Cannot read file %s back. "
            "Désolé.\n",
            state.cpcName.c_str(), state.cpcName.c_str());
        return false;
    }
    // Unbuffered: a seek to a position that a buffered stream still holds may be
    // served from its buffer, and then a header written since would not be seen.
    std::setvbuf(state.cpcReader.get(), nullptr, _IONBF, 0);
    return true;
}
