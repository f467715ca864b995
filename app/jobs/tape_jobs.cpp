#include "app/jobs/tape_jobs.hpp"

#include <algorithm>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/fault_text.hpp"
#include "app/jobs/basic_jobs.hpp"
#include "app/jobs/image_file.hpp"
#include "app/jobs/inputs.hpp"
#include "app/jobs/loader_check.hpp"
#include "app/jobs/recording.hpp"
#include "app/jobs/report.hpp"
#include "app/jobs/standard_files.hpp"
#include "app/jobs/tape_common.hpp"
#include "basic/basic_program.hpp"
#include "console/console.hpp"
#include "console/text_format.hpp"
#include "disc/amsdos_name.hpp"
#include "header/amsdos_header.hpp"
#include "header/header_text.hpp"
#include "system/replace_file.hpp"
#include "tape/cdt_container.hpp"
#include "tape/cpc_tape.hpp"
#include "tape/heard_tape.hpp"
#include "tape/tape_pulses.hpp"
#include "tape/tape_records.hpp"
#include "tape/tape_wav.hpp"
#include "tape/wav_signal.hpp"

namespace fs = std::filesystem;

namespace {

using ByteBuffer = std::vector<std::uint8_t>;

// The name on the tape of `file`: --as as given, or else the name it has on a disc,
// as SAVE"PROG.BIN" stores it on a tape: the file's name without its folder, a-z
// upper-cased, its extension kept (`BAS` for the program of a text). Status 2 when
// it can name no file on a tape.
Check tapeNameOf(const ScriptOptions& options, const std::string& file, std::string& name) {
    if (Check failure = nameForStandardInput(file, options.as.has_value())) return failure;
    if (options.as) {
        name = *options.as;
    } else {
        const std::string leaf = fs::path(file).filename().string();
        name = options.job == Job::TapeTokenise ? basicFileName(leaf) : leaf;
        for (char& character : name) character = upperCaseAscii(character);
    }
    TapeNameFault fault;
    if (checkTapeName(name, fault)) return std::nullopt;
    const std::string reason = tapeNameFaultReason(fault);
    if (options.as) return Failure{ExitStatus::WrongUsage, imageLine("--as=" + name, reason)};
    return Failure{ExitStatus::WrongUsage, imageLine(file, reason + " (--as)")};
}

// The type and addresses of `header` given to `put`.
void takeHeaderFields(const AmsdosHeader& header, TapeFile& put) {
    const AmsdosHeaderFields fields = decodeHeader(header);
    put.fileType = static_cast<std::uint8_t>(fields.fileType);
    put.loadAddress = static_cast<std::uint16_t>(fields.loadAddress);
    put.execAddress = static_cast<std::uint16_t>(fields.execAddress);
}

// The refusal of a FILE that would go on a tape without a byte.
std::string emptyOnTape(const std::string& file) {
    return formatText(
        "%s : fichier vide, qu'un CPC ne peut charger d'une cassette/empty file: a CPC cannot "
        "load it from a tape",
        file.c_str());
}

// Reads `file` for --load: its type and addresses as the AMSDOS header that --load
// gives it (the header itself stays off the tape), and the warning of its bytes past
// &FFFF in `warnings`.
Check readFileToLoad(const ScriptOptions& options, const std::string& file, TapeFile& put,
                     std::vector<std::string>& warnings) {
    LoadedDosFile loaded;
    if (Check failure = loadDosFile(options, file, put.name, loaded)) return failure;
    if (!loaded.warning.empty()) warnings.push_back(loaded.warning);
    takeHeaderFields(loaded.header, put);
    put.bytes = std::move(loaded.data);
    return std::nullopt;
}

// Reads `file` for --put: a file with an AMSDOS header (leadingHeader) gives its
// type, its addresses and its header's length of bytes, and what is odd about the
// header to `warnings`; any other goes whole as ASCII, as does one whose bytes 0 to
// 68 are zero: no header was written there, and its fields would leave the bytes
// off the tape. One that is no text is warned of (headerlessWarning).
Check readFileToPut(const std::string& file, TapeFile& put, std::vector<std::string>& warnings) {
    ByteBuffer bytes;
    if (Check failure = readInput(file, HEADER_SIZE + CPC_ADDRESS_SPACE, bytes)) return failure;
    const std::optional<AmsdosHeader> header = leadingHeader(bytes);
    if (!header || isBlankHeader(*header)) {
        if (bytes.size() > CPC_ADDRESS_SPACE) {
            return Failure{ExitStatus::FileFailed, tooLong(file, CPC_ADDRESS_SPACE)};
        }
        const std::string warning = headerlessWarning(file, bytes, true);
        if (!warning.empty()) warnings.push_back(warning);
        put.fileType = ASCII_FILE_TYPE;
        put.bytes = std::move(bytes);
        return std::nullopt;
    }
    const std::size_t length = headerFileLength(*header);
    const std::span<const std::uint8_t> past = bytesPastHeader(bytes);
    // A file read whole that holds fewer bytes than its header says is short, as
    // --strip finds it, whatever length the header gives.
    const bool readWhole = bytes.size() <= HEADER_SIZE + CPC_ADDRESS_SPACE;
    if (readWhole && past.size() < length) {
        return Failure{ExitStatus::HeaderMismatch, shorterThanItsHeader(file, past.size(), length)};
    }
    if (length > CPC_ADDRESS_SPACE) {
        return Failure{ExitStatus::FileFailed, tooLong(file, HEADER_SIZE + CPC_ADDRESS_SPACE)};
    }
    const std::string warning = headerWarning(file, *header);
    if (!warning.empty()) warnings.push_back(warning);
    takeHeaderFields(*header, put);
    put.bytes.assign(past.begin(), past.begin() + static_cast<std::ptrdiff_t>(length));
    return std::nullopt;
}

// Reads the text `file` for --tokenise: its program, saved as SAVE"NAME" saves it
// on a tape (type 0, at &0170), and its warnings in `warnings`; without --basic, one
// for a word that a 464, which most tapes are loaded by, does not know.
Check readTextToTokenise(const ScriptOptions& options, const std::string& file, TapeFile& put,
                         std::vector<std::string>& warnings) {
    if (Check failure = readBasicText(options, file, put.bytes, warnings)) return failure;
    const std::string warning = basic464Warning(options, file, put.bytes);
    if (!warning.empty()) warnings.push_back(warning);
    put.fileType = BASIC_FILE_TYPE;
    put.loadAddress = BASIC_LOAD_ADDRESS;
    put.execAddress = 0;
    return std::nullopt;
}

// Reads every FILE of the call into `files`, named as they go on the tape, as far as
// one that cannot be read or would go on it empty (status 3); the warnings of those
// read go to `warnings`.
Check readFilesToAppend(const ScriptOptions& options, std::vector<TapeFile>& files,
                        std::vector<std::string>& warnings) {
    if (Check failure = standardInputOnce(options.files)) return failure;
    files.resize(options.files.size());
    for (std::size_t index = 0; index < files.size(); ++index) {
        if (Check failure = tapeNameOf(options, options.files[index], files[index].name)) {
            return failure;
        }
    }
    for (std::size_t index = 0; index < files.size(); ++index) {
        const std::string& file = options.files[index];
        Check failure = options.job == Job::TapeLoad
                            ? readFileToLoad(options, file, files[index], warnings)
                        : options.job == Job::TapeTokenise
                            ? readTextToTokenise(options, file, files[index], warnings)
                            : readFileToPut(file, files[index], warnings);
        if (failure) return failure;
        // The firmware reads a data record of no bytes as one of 256 segments, and
        // its own SAVE of nothing writes none: no CPC could load the file.
        if (files[index].bytes.empty()) {
            return Failure{ExitStatus::HeaderMismatch, emptyOnTape(file)};
        }
    }
    return std::nullopt;
}

// The warnings of the files that each program of the call reads by name and that no
// file after it on the tape holds (tapeLoaderWarnings): those already on the tape
// come before the call's.
std::vector<std::string> loaderWarnings(std::span<const ScriptOptions> groups,
                                        const std::vector<std::vector<TapeFile>>& files) {
    std::vector<std::string> names;
    for (const std::vector<TapeFile>& group : files) {
        for (const TapeFile& file : group) names.push_back(file.name);
    }
    std::vector<std::string> warnings;
    std::size_t next = 0;
    for (std::size_t group = 0; group < groups.size(); ++group) {
        for (std::size_t index = 0; index < files[group].size(); ++index) {
            ++next;
            if (groups[group].job != Job::TapeTokenise) continue;
            const std::vector<std::string> found =
                tapeLoaderWarnings(groups[group].files[index], files[group][index].bytes,
                                   std::span(names).subspan(next));
            warnings.insert(warnings.end(), found.begin(), found.end());
        }
    }
    return warnings;
}

}  // namespace

// The tape that the call adds to: the one there, or none when it is missing or the
// call makes it anew (--new). A file there that is no tape is kept, refused
// (status 5), unless --force: --new replaces a tape, not any file named by mistake.
Check tapeToAddTo(const ScriptOptions& options, ByteBuffer& tape) {
    if (options.fresh && options.forceImage) return std::nullopt;
    Check failure = readTape(*options.tape, true, tape);
    if (failure && options.fresh) failure->line += " (--force)";
    if (options.fresh) tape.clear();
    return failure;
}

ExitStatus appendToTapeFile(const ScriptOptions& options) {
    return appendGroupsToTape({&options, 1});
}

ExitStatus appendGroupsToTape(std::span<const ScriptOptions> groups) {
    const ScriptOptions& options = groups.front();
    const std::string& tapeName = *options.tape;
    ImageLock lock;
    ByteBuffer tape;
    // The files of each group, read whole before the tape is changed.
    std::vector<std::vector<TapeFile>> files;
    Check failure = holdImage(tapeName, true, options.forceImage, lock);
    if (!failure) failure = tapeToAddTo(options, tape);
    std::vector<std::string> warnings;
    const std::optional<std::string>* title = &options.text;
    for (const ScriptOptions& group : groups) {
        if (!*title) title = &group.text;
        files.emplace_back();
        if (!failure) failure = readFilesToAppend(group, files.back(), warnings);
    }
    for (const std::string& warning : warnings) report(warning);
    if (failure) return reportFailure(*failure);
    if (*title) {
        if (tape.empty()) tape = newCdt();
        appendTextBlock(tape, **title);
    }
    TapeFault fault;
    // The names, the lengths and the container were checked above: a refusal here
    // is the size of the new tape, or one of theirs, told as the module words it.
    for (std::size_t index = 0; index < groups.size(); ++index) {
        const TapeOutcome outcome = appendToCheckedTape(
            tape, files[index], groups[index].speed.value_or(TapeSpeed::Baud2000), fault);
        if (outcome != TapeOutcome::Done) {
            return reportFailure({statusOf(outcome), imageLine(tapeName, tapeFaultReason(fault))});
        }
    }
    reportAll(loaderWarnings(groups, files));
    return reportIfFailed(writeWhole(tapeName, {tape}));
}
