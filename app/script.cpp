/*
 * Runs one non-interactive call: it puts an AMSDOS header in front of a file, shows the header
 * fields of one or more files, or takes a header off again. runScript parses the arguments, run
 * picks the job, and finish flushes standard output before the exit status is returned. Jobs share
 * no state; each reads its input whole or in part into a local byte vector, checks it, and only
 * then writes. Helpers hand back a message, and the job turns it into one line on standard error
 * and an exit status through fail. Both writing jobs go through writeOutput, which makes any
 * backup before the target is replaced.
 */
#include "app/script.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/files.hpp"
#include "app/replace_file.hpp"
#include "app/script_options.hpp"
#include "console/console.hpp"
#include "console/text_format.hpp"
#include "header/amsdos_header.hpp"
#include "header/header_entry.hpp"
#include "header/header_info.hpp"

namespace fs = std::filesystem;

namespace {

// One past the last address, &FFFF, so a file may end exactly here.
constexpr std::uint32_t ADDRESS_SPACE = 0x10000;
constexpr std::uint32_t DEFAULT_FILE_TYPE = 2;
// The largest length a header holds (24 bits), after the header itself.
constexpr std::size_t MAX_CPC_SIZE = HEADER_SIZE + 0x1000000;
constexpr std::size_t READ_CHUNK_SIZE = 65536;

// One line on standard error; what was written to standard output comes first.
// The names it holds cannot drive the terminal.
void report(const std::string& message) {
    flushOutput();
    writeErrorText("gorbel: " + printableLine(message));
}

// Returns the status it was given, so that a job can report and leave in one statement.
int fail(int status, const std::string& message) {
    report(message);
    return status;
}

std::string cannotRead(const std::string& name, int error) {
    return formatText("%s : lecture impossible/cannot read (%s)\n", name.c_str(),
                      reasonText(error).c_str());
}

// Appends up to `count` bytes of `stream` to `bytes`; fewer at the end of the file.
// Read by chunks, so that a small file costs no more than its size.
bool readUpTo(std::FILE* stream, std::size_t count, std::vector<std::uint8_t>& bytes,
              const std::string& name, std::string& message) {
    // An absolute size, since `bytes` may already hold something: the loop appends and never
    // overwrites.
    const std::size_t end = bytes.size() + count;
    while (bytes.size() < end) {
        const std::size_t start = bytes.size();
        const std::size_t wanted = std::min(end - start, READ_CHUNK_SIZE);
        bytes.resize(start + wanted);
        const std::size_t got = std::fread(bytes.data() + start, 1, wanted, stream);
        // Cuts the chunk back to what arrived, so no zero filler stays. With a count of 100000 and
        // a 70000-byte file, the second pass asks for 34464, gets 4464 and leaves 70000 bytes.
        bytes.resize(start + got);
        if (got == wanted) continue;
        // A short read is either the end of the file, which is a success, or an error; only the
        // stream's error flag tells them apart.
        if (!std::ferror(stream)) return true;
        message = cannotRead(name, errno);
        return false;
    }
    return true;
}

// The first `limit` bytes of the file `name`, and one more when it holds more.
// Only a file is read: a pipe would block the open, a device never end.
bool readFileStart(const std::string& name, std::size_t limit, std::vector<std::uint8_t>& bytes,
                   std::string& message) {
    if (fileKind(name, true) == FileKind::Other) {
        message = notAFile(name) + "\n";
        return false;
    }
    FileStream stream(std::fopen(name.c_str(), "rb"));
    if (!stream) {
        message = cannotRead(name, errno);
        return false;
    }
    // The extra byte is how callers detect a file that is too long: they compare the size with the
    // limit, without asking the system for it.
    return readUpTo(stream.get(), limit + 1, bytes, name, message);
}

std::string tooLong(const std::string& name, std::size_t limit) {
    const auto shown = static_cast<unsigned>(limit);
    return formatText("%s : fait plus de %u octets/is longer than %u bytes\n", name.c_str(), shown,
                      shown);
}

std::string cannotWrite(const std::string& name, const std::string& reason) {
    return formatText("%s : écriture impossible/cannot write (%s)\n", name.c_str(), reason.c_str());
}

// Writes `parts` to `output` whole. When `source` and `output` denote one file,
// its `bytes` go to the backup first, whole, so that replacing the file loses
// nothing; an output that would be refused is refused before the backup is made.
bool writeOutput(const std::string& source, const std::string& output,
                 std::span<const std::uint8_t> bytes,
                 const std::vector<std::span<const std::uint8_t>>& parts, std::string& message) {
    std::string reason = replaceRefusal(output);
    if (!reason.empty()) {
        message = cannotWrite(output, reason);
        return false;
    }
    const std::optional<std::string> backupName = makeBackupName(source, output);
    if (backupName) {
        // The cast keeps the value: callers have already refused anything above their limit, at
        // most a little over 16 million bytes. The text comes back without its line end, which is
        // added below.
        message = checkBackup(source, static_cast<std::int32_t>(bytes.size()), *backupName);
        if (!message.empty()) {
            message += "\n";
            return false;
        }
        // The backup gets `bytes`, the source as read, not `parts`: when a header is taken off,
        // the header and any bytes after the data survive only there.
        if (!writeBackup(*backupName, source, bytes, reason)) {
            message = cannotWrite(*backupName, reason);
            return false;
        }
    }
    if (replaceFile(output, parts, reason)) return true;
    message = cannotWrite(output, reason);
    return false;
}

bool startsWithHeader(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < HEADER_SIZE) return false;
    AmsdosHeader header{};
    std::copy_n(bytes.begin(), HEADER_SIZE, header.begin());
    return looksLikeAmsdosHeader(header);
}

void warnPastEnd(const std::string& dosName, std::uint32_t load, std::size_t size) {
    // An empty file has no last byte, and size - 1 would wrap at load 0. From &8000, &8000 bytes
    // end at &FFFF and pass; one more ends at &10000 and is reported. It is only a warning: the
    // conversion goes on.
    if (size == 0 || load + size <= ADDRESS_SPACE) return;
    const auto last = static_cast<unsigned>(load + size - 1);
    report(formatText(
        "%s : attention, de &%x à &%x, passe &FFFF/"
        "warning: from &%x to &%x, runs past &FFFF\n",
        dosName.c_str(), static_cast<unsigned>(load), last, static_cast<unsigned>(load), last));
}

// Needs at least one file name and a load address, both used here without a test. With a single
// name, front and back are the same file, which is then converted in place after a backup.
int convert(const ScriptOptions& options) {
    const std::string& dosName = options.files.front();
    const std::string& cpcName = options.files.back();
    std::vector<std::uint8_t> data;
    std::string message;
    if (!readFileStart(dosName, MAX_DOS_SIZE, data, message)) {
        return fail(EXIT_FILE_FAILED, message);
    }
    if (data.size() > MAX_DOS_SIZE) return fail(EXIT_FILE_FAILED, tooLong(dosName, MAX_DOS_SIZE));
    if (!options.force && startsWithHeader(data)) {
        return fail(EXIT_HEADER_MISMATCH,
                    formatText("%s : a déjà un header Amsdos/already has an AMSDOS "
                               "header (--force)\n",
                               dosName.c_str()));
    }
    const std::uint32_t load = *options.load;
    AmsdosHeader header{};
    // Missing options get defaults: user 0, type 2, and the load address as entry point. Only the
    // last component of the output path goes into the header, never its directories.
    const int sum = buildHeader(
        header, static_cast<std::int32_t>(options.user.value_or(0)),
        static_cast<std::int32_t>(options.type.value_or(DEFAULT_FILE_TYPE)),
        static_cast<std::int32_t>(load), static_cast<std::int32_t>(options.exec.value_or(load)),
        fs::path(cpcName).filename().string(), static_cast<std::int32_t>(data.size()));
    warnPastEnd(dosName, load, data.size());
    if (!writeOutput(dosName, cpcName, data, {header, data}, message)) {
        return fail(EXIT_FILE_FAILED, message);
    }
    // Shown only once the file is in place, so a checksum on standard output means that the write
    // succeeded.
    writeText(checksumLine(sum));
    return EXIT_DONE;
}

// The file's first 128 bytes as a header that verifies, or the status and message
// that tell why there is none.
int readHeader(const std::string& name, std::size_t limit, std::vector<std::uint8_t>& bytes,
               AmsdosHeader& header, std::string& message) {
    // `limit` sets the cost: showing the fields needs only the header, taking it off needs the
    // data too. A longer file is no error here; the caller that minds tests the size itself.
    if (!readFileStart(name, limit, bytes, message)) return EXIT_FILE_FAILED;
    if (bytes.size() < HEADER_SIZE) {
        message = formatText(
            "%s : trop court pour un header Amsdos/too short for an AMSDOS header\n", name.c_str());
        return EXIT_HEADER_MISMATCH;
    }
    std::copy_n(bytes.begin(), HEADER_SIZE, header.begin());
    if (!verifyHeader(header)) {
        message = name + " : " + std::string(BAD_CHECKSUM_MESSAGE);
        return EXIT_HEADER_MISMATCH;
    }
    return EXIT_DONE;
}

int showInfo(const std::string& name) {
    std::vector<std::uint8_t> bytes;
    AmsdosHeader header{};
    std::string message;
    const int status = readHeader(name, HEADER_SIZE, bytes, header, message);
    if (status != EXIT_DONE) return fail(status, message);
    writeText(headerFieldLines(header));
    return EXIT_DONE;
}

int showAllInfo(const std::vector<std::string>& files) {
    int status = EXIT_DONE;
    // A failure doesn't stop the loop: each file is tried. Results of mismatch, unreadable, then
    // done give the unreadable status.
    for (std::size_t index = 0; index < files.size(); ++index) {
        if (files.size() > 1) {
            writeText(formatText("%s==> %s <==\n", index == 0 ? "" : "\n",
                                 printableText(files[index]).c_str()));
        }
        const int result = showInfo(files[index]);
        // A file that could not be read outweighs one without a header.
        if (status != EXIT_FILE_FAILED && result != EXIT_DONE) status = result;
    }
    return status;
}

int strip(const ScriptOptions& options) {
    const std::string& cpcName = options.files.front();
    const std::string& dosName = options.files.back();
    std::vector<std::uint8_t> bytes;
    AmsdosHeader header{};
    std::string message;
    const int status = readHeader(cpcName, MAX_CPC_SIZE, bytes, header, message);
    if (status != EXIT_DONE) return fail(status, message);
    if (bytes.size() > MAX_CPC_SIZE) return fail(EXIT_FILE_FAILED, tooLong(cpcName, MAX_CPC_SIZE));
    const std::uint32_t realLength = headerRealLength(header);
    // A real length of zero falls back on the logical length.
    const std::size_t length = realLength != 0 ? realLength : decodeHeader(header).logicalLength;
    // Cannot wrap, because readHeader has refused anything shorter than a header.
    const std::size_t held = bytes.size() - HEADER_SIZE;
    if (held < length) {
        return fail(EXIT_HEADER_MISMATCH,
                    formatText("%s : plus court que son header ne le dit/shorter than its header "
                               "says (%u octets au lieu de/bytes instead of %u)\n",
                               cpcName.c_str(), static_cast<unsigned>(held),
                               static_cast<unsigned>(length)));
    }
    // Bytes past the stated length are dropped: with 1024 held and a length of 1000, the last 24
    // are not written. The span is a view into `bytes`, which must stay unchanged until the write
    // is over.
    const std::span<const std::uint8_t> data = std::span(bytes).subspan(HEADER_SIZE, length);
    if (!writeOutput(cpcName, dosName, bytes, {data}, message)) {
        return fail(EXIT_FILE_FAILED, message);
    }
    return EXIT_DONE;
}

int run(const ScriptOptions& options) {
    if (options.info) return showAllInfo(options.files);
    if (options.strip) return strip(options);
    return convert(options);
}

// Standard output is a result like any file: a failure to write it is reported.
int finish(int status) {
    // The error flag is tested as well as the flush, because it also remembers an earlier write
    // that failed.
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    report(formatText("sortie standard/standard output : écriture impossible/cannot write (%s)\n",
                      reasonText(errno).c_str()));
    // A job that had already failed keeps its own, more precise status.
    return status == EXIT_DONE ? EXIT_FILE_FAILED : status;
}

}  // namespace

int runScript(int argumentCount, const char* const* arguments) {
    ScriptOptions options;
    std::string message;
    switch (readScriptOptions(argumentCount, arguments, options, message)) {
        case ScriptRequest::Help:
            writeText(scriptHelpText());
            return finish(EXIT_DONE);
        case ScriptRequest::Version:
            writeText("gorbel " GORBEL_VERSION "\n");
            return finish(EXIT_DONE);
        case ScriptRequest::WrongUsage:
            return fail(EXIT_WRONG_USAGE, message);
        case ScriptRequest::Run:
            break;
    }
    return finish(run(options));
}
