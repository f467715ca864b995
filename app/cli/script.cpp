#include "app/cli/script.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/banner.hpp"
#include "app/cli/options.hpp"
#include "app/files.hpp"
#include "app/jobs/disc_jobs.hpp"
#include "app/jobs/failure.hpp"
#include "app/jobs/inputs.hpp"
#include "app/jobs/report.hpp"
#include "app/jobs/tape_jobs.hpp"
#include "console/console.hpp"
#include "console/text_format.hpp"
#include "header/amsdos_header.hpp"
#include "header/header_text.hpp"
#include "system/replace_file.hpp"

namespace fs = std::filesystem;

namespace {

// The largest length a header holds (24 bits), after the header itself.
constexpr std::size_t MAX_CPC_SIZE = HEADER_SIZE + 0x1000000;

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
        message = checkBackup(source, static_cast<std::int32_t>(bytes.size()), *backupName);
        if (!message.empty()) {
            message += "\n";
            return false;
        }
        if (!writeBackup(*backupName, source, bytes, message)) return false;
    }
    return replaceFile(output, parts, message);
}

int convert(const ScriptOptions& options) {
    const std::string& dosName = options.files.front();
    const std::string& cpcName = options.files.back();
    LoadedDosFile loaded;
    std::string message;
    const int status =
        loadDosFile(options, dosName, fs::path(cpcName).filename().string(), loaded, message);
    if (status != EXIT_DONE) return reportFailure(status, message);
    if (!loaded.warning.empty()) report(loaded.warning);
    if (!writeOutput(dosName, cpcName, loaded.data, {loaded.header, loaded.data}, message)) {
        return reportFailure(EXIT_FILE_FAILED, message);
    }
    writeText(checksumLine(loaded.sum));
    return EXIT_DONE;
}

// The file's first 128 bytes as a header that verifies, or the status and message
// that tell why there is none.
int readHeader(const std::string& name, std::size_t limit, std::vector<std::uint8_t>& bytes,
               AmsdosHeader& header, std::string& message) {
    if (!readFileStart(name, limit, bytes, message)) return EXIT_FILE_FAILED;
    return checkHeader(name, bytes, header, message);
}

// Shows the header fields of the CPC file `name`, or reports why it has none.
int showFileHeader(const std::string& name) {
    std::vector<std::uint8_t> bytes;
    AmsdosHeader header{};
    std::string message;
    const int status = readHeader(name, HEADER_SIZE, bytes, header, message);
    if (status != EXIT_DONE) return reportFailure(status, message);
    writeText(scriptedFieldLines(header));
    return EXIT_DONE;
}

int showFileHeaders(const std::vector<std::string>& files) {
    int status = EXIT_DONE;
    for (std::size_t index = 0; index < files.size(); ++index) {
        if (files.size() > 1) writeText(fileBanner(index, files[index]));
        status = worseStatus(status, showFileHeader(files[index]));
    }
    return status;
}

int strip(const ScriptOptions& options) {
    const std::string& cpcName = options.files.front();
    const std::string& dosName = options.files.back();
    std::vector<std::uint8_t> bytes;
    std::string message;
    if (!readFileStart(cpcName, MAX_CPC_SIZE, bytes, message)) {
        return reportFailure(EXIT_FILE_FAILED, message);
    }
    std::span<const std::uint8_t> data;
    const int status = bytesAfterHeader(cpcName, bytes, data, message);
    if (status != EXIT_DONE) return reportFailure(status, message);
    // Read only in part: longer than any header can describe.
    if (bytes.size() > MAX_CPC_SIZE)
        return reportFailure(EXIT_FILE_FAILED, tooLong(cpcName, MAX_CPC_SIZE));
    if (!writeOutput(cpcName, dosName, bytes, {data}, message)) {
        return reportFailure(EXIT_FILE_FAILED, message);
    }
    return EXIT_DONE;
}

int run(const ScriptOptions& options) {
    switch (options.job) {
        case ScriptJob::Convert:
            return convert(options);
        case ScriptJob::Info:
            return showFileHeaders(options.files);
        case ScriptJob::Strip:
            return strip(options);
        case ScriptJob::DiscLoad:
        case ScriptJob::DiscPut:
        case ScriptJob::DiscCat:
        case ScriptJob::DiscGet:
        case ScriptJob::DiscInfo:
        case ScriptJob::DiscErase:
        case ScriptJob::DiscFormat:
            break;
        case ScriptJob::TapeLoad:
        case ScriptJob::TapePut:
        case ScriptJob::TapeCat:
        case ScriptJob::TapeGet:
        case ScriptJob::TapeWav:
            return runTapeJob(options);
    }
    return runDiscJob(options);
}

// Standard output is a result like any file: a failure to write it is reported.
int finish(int status) {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    report(formatText("sortie standard/standard output : écriture impossible/cannot write (%s)\n",
                      reasonText(errno).c_str()));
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
            writeText(versionLine());
            return finish(EXIT_DONE);
        case ScriptRequest::WrongUsage:
            return reportFailure(EXIT_WRONG_USAGE, message);
        case ScriptRequest::Run:
            break;
    }
    return finish(run(options));
}
