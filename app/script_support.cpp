/*
 * Reads input files up to a limit, checks or builds their AMSDOS headers and prints failures for
 * scripted jobs. prepareLoad runs the whole chain: it reads the DOS file, tests its length, looks
 * for a header already there, builds the new one, then warns about addresses. The reading and
 * checking helpers hand their message back to the caller, while prepareLoad prints its own through
 * fail and returns only a status.
 */
#include "app/script_support.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "app/files.hpp"
#include "app/script.hpp"
#include "console/console.hpp"
#include "console/text_format.hpp"
#include "header/header_info.hpp"
#include "system/replace_file.hpp"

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
// Read by chunks, so that a small file costs no more than its size.
bool readUpTo(std::FILE* stream, std::size_t count, std::vector<std::uint8_t>& bytes,
              const std::string& name, std::string& message) {
    const std::size_t end = bytes.size() + count;
    // A limit of 65536 asks for 65537 bytes: a chunk of 65536, then one of 1. A file of exactly
    // 65536 bytes fills the first chunk and gets 0 from the second, which ends the loop as an end
    // of file.
    while (bytes.size() < end) {
        const std::size_t start = bytes.size();
        const std::size_t wanted = std::min(end - start, READ_CHUNK_SIZE);
        bytes.resize(start + wanted);
        const std::size_t got = std::fread(bytes.data() + start, 1, wanted, stream);
        // Drops the bytes that resize added but fread did not fill, so `bytes` holds file data
        // only, after an error too.
        bytes.resize(start + got);
        if (got == wanted) continue;
        if (!std::ferror(stream)) return true;
        message = cannotRead(name, errno);
        return false;
    }
    return true;
}

}  // namespace

void report(const std::string& message) {
    flushOutput();
    writeErrorText("gorbel: " + printableLine(message));
}

int fail(int status, const std::string& message) {
    report(message);
    return status;
}

// The first `limit` bytes of the file `name`, and one more when it holds more.
// Only a file is read: a pipe would block the open, a device never end.
bool readFileStart(const std::string& name, std::size_t limit, std::vector<std::uint8_t>& bytes,
                   std::string& message) {
    // A missing file is not refused here: it goes on to fopen, whose errno gives the reason.
    if (fileKind(name, true) == FileKind::Other) {
        message = notAFile(name) + "\n";
        return false;
    }
    FileStream stream(std::fopen(name.c_str(), "rb"));
    if (!stream) {
        message = cannotRead(name, errno);
        return false;
    }
    return readUpTo(stream.get(), limit + 1, bytes, name, message);
}

std::string tooLong(const std::string& name, std::size_t limit) {
    const auto shown = static_cast<unsigned>(limit);
    return formatText("%s : fait plus de %u octets/is longer than %u bytes\n", name.c_str(), shown,
                      shown);
}

std::string alreadyHasHeader(const std::string& name) {
    return formatText("%s : a déjà un header Amsdos/already has an AMSDOS header (--force)\n",
                      name.c_str());
}

bool startsWithHeader(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < HEADER_SIZE) return false;
    AmsdosHeader header{};
    std::copy_n(bytes.begin(), HEADER_SIZE, header.begin());
    return looksLikeAmsdosHeader(header);
}

void warnPastEnd(const std::string& name, std::uint32_t load, std::size_t size) {
    // Loaded at &C000, &4000 bytes end exactly at &FFFF and pass, while &4001 bytes reach &10000
    // and warn. An empty file has no last address, so it leaves before one is worked out.
    if (size == 0 || load + size <= ADDRESS_SPACE) return;
    const auto last = static_cast<unsigned>(load + size - 1);
    report(formatText(
        "%s : attention, de &%X à &%X, passe &FFFF/"
        "warning: from &%X to &%X, runs past &FFFF\n",
        name.c_str(), static_cast<unsigned>(load), last, static_cast<unsigned>(load), last));
}

int checkHeader(const std::string& name, const std::vector<std::uint8_t>& bytes,
                AmsdosHeader& header, std::string& message) {
    if (bytes.size() < HEADER_SIZE) {
        message = formatText(
            "%s : trop court pour un header Amsdos/too short for an AMSDOS header\n", name.c_str());
        return EXIT_HEADER_MISMATCH;
    }
    // Copied before the checksum is tested, so `header` is filled even when the checksum fails;
    // with too few bytes it is left as it was.
    std::copy_n(bytes.begin(), HEADER_SIZE, header.begin());
    if (!verifyHeader(header)) {
        message = name + " : " + std::string(BAD_CHECKSUM_MESSAGE);
        return EXIT_HEADER_MISMATCH;
    }
    return EXIT_DONE;
}

int worseStatus(int status, int next) {
    // A failed file sticks; otherwise the latest status other than EXIT_DONE wins.
    // EXIT_HEADER_MISMATCH followed by EXIT_DONE stays a mismatch.
    return status != EXIT_FILE_FAILED && next != EXIT_DONE ? next : status;
}

// Needs `options.load` to be set, and `data` empty, since the read appends to it and its whole
// size is taken as the file's length.
int prepareLoad(const ScriptOptions& options, const std::string& dosName,
                const std::string& nameInHeader, std::vector<std::uint8_t>& data,
                AmsdosHeader& header, int& sum) {
    std::string message;
    if (!readFileStart(dosName, MAX_DOS_SIZE, data, message)) {
        return fail(EXIT_FILE_FAILED, message);
    }
    // readFileStart stops one byte past its limit, so a size of MAX_DOS_SIZE + 1 stands for a
    // longer file of whatever length.
    if (data.size() > MAX_DOS_SIZE) return fail(EXIT_FILE_FAILED, tooLong(dosName, MAX_DOS_SIZE));
    if (!options.force && startsWithHeader(data)) {
        return fail(EXIT_HEADER_MISMATCH, alreadyHasHeader(dosName));
    }
    const std::uint32_t load = *options.load;
    sum = buildHeader(header, static_cast<std::int32_t>(options.user.value_or(0)),
                      static_cast<std::int32_t>(options.type.value_or(DEFAULT_FILE_TYPE)),
                      static_cast<std::int32_t>(load),
                      static_cast<std::int32_t>(options.exec.value_or(load)), nameInHeader,
                      static_cast<std::int32_t>(data.size()));
    warnPastEnd(dosName, load, data.size());
    return EXIT_DONE;
}
