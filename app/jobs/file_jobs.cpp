#include "app/jobs/file_jobs.hpp"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/fault_text.hpp"
#include "app/files.hpp"
#include "app/jobs/image_file.hpp"
#include "app/jobs/inputs.hpp"
#include "app/jobs/report.hpp"
#include "app/jobs/standard_files.hpp"
#include "console/console.hpp"
#include "header/amsdos_header.hpp"
#include "header/header_text.hpp"
#include "system/replace_file.hpp"
#include "system/standard_streams.hpp"

namespace fs = std::filesystem;

namespace {

// The largest length a header holds (24 bits), after the header itself.
constexpr std::size_t MAX_CPC_SIZE = HEADER_SIZE + HEADER_LENGTH_LIMIT;

// Writes `parts` to `output` whole. When `source` and `output` denote one file,
// its `bytes` go to the backup first, whole, so that replacing the file loses
// nothing; an output that would be refused, or split from its other names without
// `force` (notSplit), is refused before the backup is made. Standard output ("-")
// is no file: nothing to back up, nothing to refuse.
Check writeOutput(const std::string& source, const std::string& output,
                  std::span<const std::uint8_t> bytes,
                  const std::vector<std::span<const std::uint8_t>>& parts, bool force) {
    if (isStandardStream(output)) return writeWhole(output, parts);
    if (const WriteFault refusal = replaceRefusal(output); refusal.kind != WriteFaultKind::None) {
        return Failure{ExitStatus::FileFailed, withStreamHint(output, writeFaultLine(refusal))};
    }
    if (Check failure = notSplit(output, force)) return failure;
    const std::optional<std::string> backupName = makeBackupName(source, output);
    if (backupName) {
        std::string line = checkBackup(source, bytes.size(), *backupName);
        if (!line.empty()) return Failure{ExitStatus::FileFailed, line};
        if (!writeBackup(*backupName, source, bytes, line)) {
            return Failure{ExitStatus::FileFailed, line};
        }
    }
    return writeWhole(output, parts);
}

// Shows the header fields of the CPC file `name`, or reports why it has none.
ExitStatus showFileHeader(const std::string& name) {
    std::vector<std::uint8_t> bytes;
    AmsdosHeader header{};
    Check failure = readInput(name, HEADER_SIZE, bytes);
    if (!failure) failure = checkHeader(name, bytes, header);
    if (failure) return reportFailure(*failure);
    const std::string warning = headerWarning(name, header);
    if (!warning.empty()) report(warning);
    writeText(headerInfoLines(header));
    return ExitStatus::Done;
}

}  // namespace

ExitStatus convertFile(const ScriptOptions& options) {
    const std::string& dosName = options.files.front();
    const std::string& cpcName = options.files.back();
    std::string named;
    LoadedDosFile loaded;
    Check failure = fileNamingTheHeader(dosName, cpcName, named);
    if (!failure)
        failure = loadDosFile(options, dosName, fs::path(named).filename().string(), loaded);
    if (failure) return reportFailure(*failure);
    if (!loaded.warning.empty()) report(loaded.warning);
    failure =
        writeOutput(dosName, cpcName, loaded.data, {loaded.header, loaded.data}, options.force);
    if (failure) return reportFailure(*failure);
    // Standard output holds the file itself, whose header holds the sum.
    if (!options.quiet && !isStandardStream(cpcName)) writeText(checksumLine(loaded.sum));
    return ExitStatus::Done;
}

ExitStatus showFileHeaders(const ScriptOptions& options) {
    const std::vector<std::string>& files = options.files;
    if (Check failure = standardInputOnce(files)) return reportFailure(*failure);
    ExitStatus status = ExitStatus::Done;
    for (std::size_t index = 0; index < files.size(); ++index) {
        if (files.size() > 1) writeText(fileBanner(index, files[index]));
        status = worseStatus(status, showFileHeader(files[index]));
    }
    return status;
}

ExitStatus stripFile(const ScriptOptions& options) {
    const std::string& cpcName = options.files.front();
    const std::string& dosName = options.files.back();
    std::vector<std::uint8_t> bytes;
    if (Check failure = readInput(cpcName, MAX_CPC_SIZE, bytes)) return reportFailure(*failure);
    std::span<const std::uint8_t> data;
    if (Check failure = bytesAfterHeader(cpcName, bytes, data)) return reportFailure(*failure);
    // Read only in part: longer than any header can describe.
    if (bytes.size() > MAX_CPC_SIZE) {
        return reportFailure({ExitStatus::FileFailed, tooLong(cpcName, MAX_CPC_SIZE)});
    }
    return reportIfFailed(writeOutput(cpcName, dosName, bytes, {data}, options.force));
}
