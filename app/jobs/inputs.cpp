#include "app/jobs/inputs.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/files.hpp"
#include "app/jobs/failure.hpp"
#include "console/text_format.hpp"
#include "header/header_text.hpp"
#include "system/replace_file.hpp"
#include "system/safe_open.hpp"

namespace {

constexpr std::uint32_t ADDRESS_SPACE = 0x10000;
// The file type when --type is not given: binary.
constexpr std::uint32_t DEFAULT_FILE_TYPE = 2;
constexpr std::size_t READ_CHUNK_SIZE = 65536;

std::string cannotRead(const std::string& name, int error) {
    return formatText("%s : lecture impossible/cannot read (%s)\n", name.c_str(),
                      reasonText(error).c_str());
}

// Appends up to `count` bytes of `stream` to `bytes`; fewer at the end of the file.
// The first read asks for `expected` bytes, the file's size, and one more, so that
// a small file costs no more than its size and its end is seen at once; a file
// that grew meanwhile is read on by chunks.
bool readUpTo(std::FILE* stream, std::size_t count, std::size_t expected,
              std::vector<std::uint8_t>& bytes, const std::string& name, std::string& message) {
    const std::size_t end = bytes.size() + count;
    std::size_t chunk = std::min(expected, READ_CHUNK_SIZE) + 1;
    for (; bytes.size() < end; chunk = READ_CHUNK_SIZE) {
        const std::size_t start = bytes.size();
        const std::size_t wanted = std::min(end - start, chunk);
        bytes.resize(start + wanted);
        const std::size_t got = std::fread(bytes.data() + start, 1, wanted, stream);
        bytes.resize(start + got);
        if (got == wanted) continue;
        if (!std::ferror(stream)) return true;
        message = cannotRead(name, errno);
        return false;
    }
    return true;
}

std::string alreadyHasHeader(const std::string& name) {
    return formatText("%s : a déjà un header Amsdos/already has an AMSDOS header (--force)\n",
                      name.c_str());
}

// The warning line for `size` bytes loaded at `load` that run past &FFFF, or none.
std::string pastEndWarning(const std::string& name, std::uint32_t load, std::size_t size) {
    if (size == 0 || load + size <= ADDRESS_SPACE) return {};
    const auto last = static_cast<unsigned>(load + size - 1);
    return formatText(
        "%s : attention, de &%X à &%X, passe &FFFF/"
        "warning: from &%X to &%X, runs past &FFFF\n",
        name.c_str(), static_cast<unsigned>(load), last, static_cast<unsigned>(load), last);
}

}  // namespace

// Only a file is read: a pipe would block the open, a device never end. One is
// refused before it is opened, so that no device sees an open; one put there
// after that look is refused by the open.
bool readFileStart(const std::string& name, std::size_t limit, std::vector<std::uint8_t>& bytes,
                   std::string& message) {
    bool notFile = fileKind(name, true) == FileKind::Other;
    FileStream stream(notFile ? nullptr : openInput(name, notFile));
    if (notFile) {
        message = notAFile(name) + "\n";
        return false;
    }
    if (!stream) {
        message = cannotRead(name, errno);
        return false;
    }
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(name, error);
    const std::size_t expected =
        error ? 0 : static_cast<std::size_t>(std::min<std::uintmax_t>(size, limit));
    return readUpTo(stream.get(), limit + 1, expected, bytes, name, message);
}

std::string tooLong(const std::string& name, std::size_t limit) {
    const auto shown = static_cast<unsigned>(limit);
    return formatText("%s : fait plus de %u octets/is longer than %u bytes\n", name.c_str(), shown,
                      shown);
}

std::string shorterThanItsHeader(const std::string& name, std::size_t held, std::size_t length) {
    return formatText(
        "%s : plus court que son header ne le dit/shorter than its header says (%u octets au "
        "lieu de/bytes instead of %u)\n",
        name.c_str(), static_cast<unsigned>(held), static_cast<unsigned>(length));
}

bool startsWithHeader(std::span<const std::uint8_t> bytes) {
    AmsdosHeader header{};
    return headerAtStart(bytes, header) && looksLikeAmsdosHeader(header);
}

int checkHeader(const std::string& name, std::span<const std::uint8_t> bytes, AmsdosHeader& header,
                std::string& message) {
    if (!headerAtStart(bytes, header)) {
        message = formatText(
            "%s : trop court pour un header Amsdos/too short for an AMSDOS header\n", name.c_str());
        return EXIT_HEADER_MISMATCH;
    }
    if (!verifyHeader(header)) {
        message = name + " : " + std::string(BAD_CHECKSUM_MESSAGE);
        return EXIT_HEADER_MISMATCH;
    }
    return EXIT_DONE;
}

int loadDosFile(const ScriptOptions& options, const std::string& dosName,
                const std::string& nameInHeader, LoadedDosFile& loaded, std::string& message) {
    std::vector<std::uint8_t>& data = loaded.data;
    if (!readFileStart(dosName, MAX_DOS_SIZE, data, message)) return EXIT_FILE_FAILED;
    if (data.size() > MAX_DOS_SIZE) {
        message = tooLong(dosName, MAX_DOS_SIZE);
        return EXIT_FILE_FAILED;
    }
    if (!options.force && startsWithHeader(data)) {
        message = alreadyHasHeader(dosName);
        return EXIT_HEADER_MISMATCH;
    }
    const std::uint32_t load = *options.load;
    loaded.sum = buildHeader(loaded.header, static_cast<std::int32_t>(options.user.value_or(0)),
                             static_cast<std::int32_t>(options.type.value_or(DEFAULT_FILE_TYPE)),
                             static_cast<std::int32_t>(load),
                             static_cast<std::int32_t>(options.exec.value_or(load)), nameInHeader,
                             static_cast<std::int32_t>(data.size()));
    loaded.warning = pastEndWarning(dosName, load, data.size());
    return EXIT_DONE;
}

int bytesAfterHeader(const std::string& name, std::span<const std::uint8_t> bytes,
                     std::span<const std::uint8_t>& data, std::string& message) {
    AmsdosHeader header{};
    const int status = checkHeader(name, bytes, header, message);
    if (status != EXIT_DONE) return status;
    const std::size_t length = headerFileLength(header);
    const std::size_t held = bytes.size() - HEADER_SIZE;
    if (held < length) {
        message = shorterThanItsHeader(name, held, length);
        return EXIT_HEADER_MISMATCH;
    }
    data = bytes.subspan(HEADER_SIZE, length);
    return EXIT_DONE;
}

int holdImage(const std::string& name, ImageLock& lock, std::string& message) {
    std::string reason;
    switch (lockImage(name, lock, reason)) {
        case LockOutcome::Held:
            return EXIT_DONE;
        case LockOutcome::InUse:
            reason = formatText(
                "image en cours de modification par un autre appel, %d s d'attente/image in use "
                "by another call, waited %d s",
                IMAGE_LOCK_WAIT_SECONDS, IMAGE_LOCK_WAIT_SECONDS);
            break;
        case LockOutcome::Failed:
            reason = "verrouillage impossible/cannot lock (" + reason + ")";
            break;
    }
    message = formatText("%s : %s\n", name.c_str(), reason.c_str());
    return EXIT_FILE_FAILED;
}
