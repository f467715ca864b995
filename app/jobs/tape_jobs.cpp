#include "app/jobs/tape_jobs.hpp"

#include <algorithm>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/jobs/basic_jobs.hpp"
#include "app/jobs/image_file.hpp"
#include "app/jobs/inputs.hpp"
#include "app/jobs/recording.hpp"
#include "app/jobs/report.hpp"
#include "app/jobs/standard_files.hpp"
#include "basic/basic_program.hpp"
#include "console/console.hpp"
#include "console/text_format.hpp"
#include "disc/amsdos_name.hpp"
#include "header/amsdos_header.hpp"
#include "system/replace_file.hpp"
#include "tape/cdt_container.hpp"
#include "tape/cpc_tape.hpp"
#include "tape/tape_pulses.hpp"
#include "tape/tape_records.hpp"
#include "tape/tape_wav.hpp"
#include "tape/wav_signal.hpp"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr unsigned DEFAULT_WAV_RATE = 44100;
// The AMSDOS name field's length, before its extension.
constexpr std::size_t AMSDOS_NAME_LENGTH = 8;

// Reads the tape `name` whole into `tape`, refused (status 5) when it is no .cdt: the
// one check of its container in a call, which the tape module trusts after it. A
// missing tape is no failure when `mayBeMissing`: `tape` stays empty.
Check readTape(const std::string& name, bool mayBeMissing, Bytes& tape) {
    bool exists = false;
    if (Check failure = readImage(name, ImageKind::Tape, mayBeMissing, tape, exists)) {
        return failure;
    }
    std::string reason;
    if (!exists || checkCdt(tape, reason)) return std::nullopt;
    return Failure{ExitStatus::NotAnImage,
                   imageLine(name, "pas une cassette .cdt/no .cdt tape (" + reason + ")")};
}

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
    std::string reason;
    if (checkTapeName(name, reason)) return std::nullopt;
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
    Bytes bytes;
    if (Check failure = readInput(file, HEADER_SIZE + TAPE_MAX_FILE, bytes)) return failure;
    const std::optional<AmsdosHeader> header = leadingHeader(bytes);
    if (!header || isBlankHeader(*header)) {
        if (bytes.size() > TAPE_MAX_FILE) {
            return Failure{ExitStatus::FileFailed, tooLong(file, TAPE_MAX_FILE)};
        }
        const std::string warning = headerlessWarning(file, bytes, true);
        if (!warning.empty()) warnings.push_back(warning);
        put.fileType = TAPE_ASCII_TYPE;
        put.bytes = std::move(bytes);
        return std::nullopt;
    }
    const std::size_t length = headerFileLength(*header);
    const std::span<const std::uint8_t> past = bytesPastHeader(bytes);
    // A file read whole that holds fewer bytes than its header says is short, as
    // --strip finds it, whatever length the header gives.
    const bool readWhole = bytes.size() <= HEADER_SIZE + TAPE_MAX_FILE;
    if (readWhole && past.size() < length) {
        return Failure{ExitStatus::HeaderMismatch, shorterThanItsHeader(file, past.size(), length)};
    }
    if (length > TAPE_MAX_FILE) {
        return Failure{ExitStatus::FileFailed, tooLong(file, HEADER_SIZE + TAPE_MAX_FILE)};
    }
    const std::string warning = headerWarning(file, *header);
    if (!warning.empty()) warnings.push_back(warning);
    takeHeaderFields(*header, put);
    put.bytes.assign(past.begin(), past.begin() + static_cast<std::ptrdiff_t>(length));
    return std::nullopt;
}

// Reads the text `file` for --tokenise: its program, saved as SAVE"NAME" saves it
// on a tape (type 0, at &0170), and its warnings in `warnings`.
Check readTextToTokenise(const std::string& file, TapeFile& put,
                         std::vector<std::string>& warnings) {
    if (Check failure = readBasicText(file, put.bytes, warnings)) return failure;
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
        Check failure =
            options.job == Job::TapeLoad ? readFileToLoad(options, file, files[index], warnings)
            : options.job == Job::TapeTokenise ? readTextToTokenise(file, files[index], warnings)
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

// The length of a file as listed: all of its bytes when it reads whole (65536 too),
// else the length its header records.
std::size_t listedLength(const TapeEntry& file) {
    return file.fault.empty() ? file.bytes.size() : file.logicalLength;
}

std::string typeText(std::uint8_t fileType) {
    return formatText(
        "&%02X %s", fileType,
        fileType == TAPE_ASCII_TYPE ? "ASCII" : std::string(fileTypeLabel(fileType)).c_str());
}

constexpr std::string_view LISTING_HEADINGS =
    "Nom/Name          Blocs/Blocks  Charg./Load  Exéc./Exec  Longueur/Length  Bauds/Baud  "
    "CRC      Type\n";
constexpr std::string_view TSV_HEADINGS = "name\tblocks\tload\texec\tlength\tbaud\tcrc\ttype\n";

std::string listingLine(const TapeEntry& file) {
    const std::string load = formatText("&%X", file.loadAddress);
    const std::string exec = formatText("&%X", file.execAddress);
    return formatText("%-16s  %12u  %11s  %10s  %15u  %10u  %-7s  %s\n",
                      shownTapeName(file.name).c_str(), static_cast<unsigned>(file.blocks),
                      load.c_str(), exec.c_str(), static_cast<unsigned>(listedLength(file)),
                      file.baud, file.crcsHold ? "oui/yes" : "non/no",
                      typeText(file.fileType).c_str());
}

std::string tsvLine(const TapeEntry& file) {
    return formatText("%s\t%u\t%04X\t%04X\t%u\t%u\t%s\t%u\n", shownTapeName(file.name).c_str(),
                      static_cast<unsigned>(file.blocks), file.loadAddress, file.execAddress,
                      static_cast<unsigned>(listedLength(file)), file.baud,
                      file.crcsHold ? "ok" : "bad", file.fileType);
}

// The listing goes out in parts of this size, each after the fault lines of its
// files, so that a tape of many files costs no more memory than a few, and few writes.
constexpr std::size_t LISTING_PART = std::size_t{64} * 1024;

// A file taken off a tape as it would be named on a disc, so that `RUN"NAME` finds
// it there: a name that is an AMSDOS name with its extension (`PROG.BIN`, as a disc
// gives it to a tape) as AMSDOS holds it; any other, up to its first dot, its first
// 8 characters, a-z upper-cased, spaces after them left off, with the extension of
// its contents (BAS for BASIC, none for ASCII, else BIN), as `--disc --put` takes a
// PC file's name.
std::string discNameOf(const TapeEntry& file) {
    AmsdosName field{};
    std::string reason;
    if (file.name.find('.') != std::string::npos && amsdosNameFromText(file.name, field, reason)) {
        return amsdosNameText(field);
    }
    std::string name = file.name.substr(0, std::min(file.name.find('.'), AMSDOS_NAME_LENGTH));
    for (char& character : name) character = upperCaseAscii(character);
    name.erase(name.find_last_not_of(' ') + 1);
    const unsigned contents = (file.fileType >> 1) & 0x07;
    if (contents == 0) return name + ".BAS";
    return file.fileType == TAPE_ASCII_TYPE ? name : name + ".BIN";
}

// The name of the AMSDOS header of a file taken off a tape: the disc name, padded
// with spaces, in the form buildHeader's position rule splits.
std::string headerNameOf(const TapeEntry& file) {
    const std::string name = discNameOf(file);
    const std::size_t dot = name.find('.');
    std::string stem = name.substr(0, dot);
    stem.resize(AMSDOS_NAME_LENGTH, ' ');
    return stem + "." + (dot == std::string::npos ? "   " : name.substr(dot + 1));
}

// Whether a name made from a tape's bytes may name a file here as it is: printable
// ASCII only, none that a system keeps for its own use, and a name before its
// extension.
bool isPlainFileName(const std::string& name) {
    const auto plain = [](char character) {
        return character > ' ' && character < 0x7F &&
               std::string_view(":*?\"<>|").find(character) == std::string_view::npos;
    };
    // Spaces only inside it; a leading dot would hide the file.
    return isFileNameHere(name) && name.front() != '.' && plain(name.front()) &&
           plain(name.back()) && std::all_of(name.begin(), name.end(), [&](char character) {
               return character == ' ' || plain(character);
           });
}

// Where --get writes `file`: the name given, or the file's disc name when it can be
// one here. A disc name that is not the NAME typed (in any case) is made up: it
// replaces no file (checkMadeUpName).
Check outputName(const ScriptOptions& options, const TapeEntry& file, std::string& output) {
    if (options.files.size() > 1) {
        output = options.files.back();
        return std::nullopt;
    }
    output = discNameOf(file);
    if (!isPlainFileName(output)) {
        return Failure{ExitStatus::WrongUsage, noFileNameHere(shownTapeName(output))};
    }
    if (sameTapeName(output, options.files.front())) return std::nullopt;
    return checkMadeUpName(output, options.force);
}

// The pieces of a WAV, given to the writer as they are rendered.
class WavPieces final : public ByteSource {
  public:
    explicit WavPieces(WavRender& render) : render_(render) {}
    std::span<const std::uint8_t> next() override { return render_.next(); }

  private:
    WavRender& render_;
};

ExitStatus statusOf(TapeOutcome outcome) {
    switch (outcome) {
        case TapeOutcome::Done:
            return ExitStatus::Done;
        case TapeOutcome::NotFound:
            return ExitStatus::NotOnImage;
        case TapeOutcome::TooLarge:
            return ExitStatus::DiscFull;
        case TapeOutcome::NotTape:
        case TapeOutcome::Damaged:
            break;
    }
    return ExitStatus::NotAnImage;
}

// The records of the tape of --tape as they are read, whichever kind it is: a .cdt
// read whole, or a recording read as it comes.
class TapeReading {
  public:
    // Opens the tape of `options`. Fails with status 5 for no tape, 1 for one that
    // cannot be read, 2 for --channel on a .cdt.
    Check open(const ScriptOptions& options);
    RecordSource& records() { return *source_; }
    // The tape's length, in seconds, to the nearest.
    unsigned seconds() const;
    // The failure of a read of the recording on the way, if any.
    Check readFailure() const { return recording_ ? recording_->readFailure() : std::nullopt; }

  private:
    Bytes tape_;
    std::optional<Recording> recording_;
    std::optional<WavPulses> signal_;
    std::optional<CdtRecords> cdtRecords_;
    std::optional<RecordDecoder> decoder_;
    RecordSource* source_ = nullptr;
};

Check TapeReading::open(const ScriptOptions& options) {
    const std::string& name = *options.tape;
    if (!isRecording(name)) {
        if (options.channel) {
            return Failure{ExitStatus::WrongUsage,
                           "--channel : seulement pour un enregistrement WAV/only for a WAV "
                           "recording"};
        }
        if (Check failure = readTape(name, false, tape_)) return failure;
        source_ = &cdtRecords_.emplace(tape_);
        return std::nullopt;
    }
    if (Check failure = openRecording(name, recording_.emplace())) return failure;
    signal_.emplace(*recording_, recording_->format(),
                    options.channel.value_or(WavChannel::Louder));
    source_ = &decoder_.emplace(*signal_);
    return std::nullopt;
}

unsigned TapeReading::seconds() const {
    if (!recording_) {
        return static_cast<unsigned>((playingTime(tape_) + TAPE_CLOCK_HZ / 2) / TAPE_CLOCK_HZ);
    }
    const WavFormat& format = recording_->format();
    return static_cast<unsigned>((format.frames + format.rate / 2) / format.rate);
}

// The first file of the tape of --tape named NAME, the call's first name, that reads
// whole. Fails with status 5 for no tape or a file of that name that cannot be read
// whole, 6 for no file of that name, 1 for a recording that cannot be read.
Check tapeFileNamed(const ScriptOptions& options, TapeEntry& file) {
    const std::string& tapeName = *options.tape;
    TapeReading tape;
    if (Check failure = tape.open(options)) return failure;
    const std::string& name = options.files.front();
    std::string reason;
    // Read as far as the file.
    const TapeOutcome outcome = findTapeFile(tape.records(), name, file, reason);
    if (Check failure = tape.readFailure()) return failure;
    if (outcome == TapeOutcome::Damaged) reason = name + " : " + reason;
    if (outcome == TapeOutcome::Done) return std::nullopt;
    return Failure{statusOf(outcome), imageLine(tapeName, reason)};
}

}  // namespace

// The tape that the call adds to: the one there, or none when it is missing or the
// call makes it anew (--new). A file there that is no tape is kept, refused
// (status 5), unless --force: --new replaces a tape, not any file named by mistake.
Check tapeToAddTo(const ScriptOptions& options, Bytes& tape) {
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
    Bytes tape;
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
    std::string reason;
    // The names, the lengths and the container were checked above: a refusal here
    // is the size of the new tape, or one of theirs, told as the module words it.
    for (std::size_t index = 0; index < groups.size(); ++index) {
        const TapeOutcome outcome = appendToCheckedTape(
            tape, files[index], groups[index].speed.value_or(TapeSpeed::Baud2000), reason);
        if (outcome != TapeOutcome::Done) {
            return reportFailure({statusOf(outcome), imageLine(tapeName, reason)});
        }
    }
    return reportIfFailed(writeWhole(tapeName, {tape}));
}

ExitStatus listTapeFiles(const ScriptOptions& options) {
    const std::string& tapeName = *options.tape;
    TapeReading tape;
    if (Check failure = tape.open(options)) return reportFailure(*failure);
    const bool tsv = options.cat == Listing::Tsv;
    std::string text = tsv ? std::string(TSV_HEADINGS) : "";
    // The files are read as they come, one at a time.
    TapeFiles files(tape.records());
    std::vector<std::string> faults;
    bool damaged = false;
    unsigned count = 0;
    for (TapeEntry file; files.next(file); ++count) {
        if (!file.fault.empty()) {
            faults.push_back(imageLine(tapeName, shownTapeName(file.name) + " : " + file.fault));
            damaged = true;
        }
        if (count == 0 && !tsv) text = LISTING_HEADINGS;
        text += tsv ? tsvLine(file) : listingLine(file);
        if (text.size() < LISTING_PART && faults.size() < LISTING_PART / 64) continue;
        reportAll(faults);
        faults.clear();
        writeText(text);
        text.clear();
    }
    reportAll(faults);
    if (Check failure = tape.readFailure()) {
        writeText(text);
        return reportFailure(*failure);
    }
    const unsigned seconds = tape.seconds();
    text += tsv ? formatText("# files\t%u\tseconds\t%u\n", count, seconds)
                : frenchCount(count, "fichier", "fichiers") + (count == 1 ? "/file" : "/files") +
                      formatText(", %u s\n", seconds);
    writeText(text);
    return damaged ? ExitStatus::NotAnImage : ExitStatus::Done;
}

ExitStatus getFromTape(const ScriptOptions& options) {
    TapeEntry file;
    if (Check failure = tapeFileNamed(options, file)) return reportFailure(*failure);
    std::string output;
    if (Check failure = outputName(options, file, output)) return reportFailure(*failure);
    // Never the tape itself, under any name.
    const SparedFile tapeItself = spareImage(*options.tape, ImageKind::Tape);
    // An ASCII file goes without a header, as AMSDOS keeps one on a disc.
    if (options.strip || file.fileType == TAPE_ASCII_TYPE) {
        return reportIfFailed(writeSparing(output, {file.bytes}, tapeItself, options.force));
    }
    AmsdosHeader header{};
    buildHeader(header, 0, file.fileType, file.loadAddress, file.execAddress, headerNameOf(file),
                static_cast<std::int32_t>(file.bytes.size()));
    return reportIfFailed(writeSparing(output, {header, file.bytes}, tapeItself, options.force));
}

ExitStatus listTapeProgram(const ScriptOptions& options) {
    TapeEntry file;
    std::string text;
    Check failure = tapeFileNamed(options, file);
    if (!failure) {
        failure = basicListingOfTapeFile(imageLine(*options.tape, options.files.front()),
                                         file.fileType, file.bytes, text);
    }
    if (failure) return reportFailure(*failure);
    writeListing(text);
    return ExitStatus::Done;
}

ExitStatus writeTapeWav(const ScriptOptions& options) {
    const std::string& tapeName = *options.tape;
    const std::string& wavName = *options.wav;
    Bytes tape;
    Check failure = readTape(tapeName, false, tape);
    // Written as it is rendered: looked at before, as no writer can look at it first.
    if (!failure) failure = notSpared(wavName, spareImage(tapeName, ImageKind::Tape));
    if (!failure) failure = notSplit(wavName, options.force);
    if (failure) return reportFailure(*failure);
    CdtSignal signal(tape);
    // The option tables let through only the rates a WAV is rendered at.
    WavRender render(signal, options.rate.value_or(DEFAULT_WAV_RATE));
    std::string reason;
    if (!render.measure(reason)) {
        return reportFailure({ExitStatus::FileFailed, imageLine(wavName, reason)});
    }
    WavPieces pieces(render);
    return reportIfFailed(writeWholeFrom(wavName, pieces));
}
