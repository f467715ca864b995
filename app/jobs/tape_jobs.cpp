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
#include "app/jobs/loader_check.hpp"
#include "app/jobs/recording.hpp"
#include "app/jobs/report.hpp"
#include "app/jobs/standard_files.hpp"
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

constexpr unsigned DEFAULT_WAV_RATE = 44100;

// Reads the tape `name` whole into `tape`, refused (status 5) when it is no .cdt: the
// one check of its container in a call, which the tape module trusts after it. A
// missing tape is no failure when `mayBeMissing`: `tape` stays empty.
Check readTape(const std::string& name, bool mayBeMissing, ByteBuffer& tape) {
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

// The length of a file as listed: all of its bytes when it reads whole (65536 too),
// else the length its header records.
std::size_t listedLength(const TapeEntry& file) {
    return file.fault.empty() ? file.bytes.size() : file.logicalLength;
}

std::string typeText(std::uint8_t fileType) {
    return formatText(
        "&%02X %s", fileType,
        fileType == ASCII_FILE_TYPE ? "ASCII" : std::string(fileTypeLabel(fileType)).c_str());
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

// The name field of the AMSDOS header of a file taken off a tape: its disc name's,
// the part before its first dot and its extension.
std::string headerNameOf(const TapeEntry& file) {
    const std::string name = discFileNameOf(file.name, file.fileType);
    AmsdosName field{};
    field.fill(' ');
    const std::string stem = name.substr(0, std::min(name.find('.'), AMSDOS_NAME_LENGTH));
    std::copy(stem.begin(), stem.end(), field.begin());
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) {
        const std::string extension = name.substr(dot + 1, field.size() - AMSDOS_NAME_LENGTH);
        std::copy(extension.begin(), extension.end(), field.begin() + AMSDOS_NAME_LENGTH);
    }
    return headerNameField(field);
}

// Where --get writes `file`: the name given, or the file's disc name when it can be
// one here. A disc name that is not the NAME typed (in any case) is made up: it
// replaces no file (checkMadeUpName).
Check outputName(const ScriptOptions& options, const TapeEntry& file, std::string& output) {
    if (options.files.size() > 1) {
        output = options.files.back();
        return std::nullopt;
    }
    output = discFileNameOf(file.name, file.fileType);
    if (!isFileNameHere(output)) {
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

// A silence shorter than this, in T-states, between records is a tape's own gap:
// listed are the longer ones, where a file may have been missed, and every tone
// that gave no record.
constexpr std::uint64_t LISTED_SILENCE = std::uint64_t{10} * TAPE_CLOCK_HZ;

double secondsOf(std::uint64_t tstates) { return static_cast<double>(tstates) / TAPE_CLOCK_HZ; }

// The lines of the stretches of a recording that hold no record, for people or for
// scripts (after "# ", as a listing's other closing lines).
std::string stretchLines(std::span<const HeardStretch> stretches, bool tsv) {
    std::string text;
    for (const HeardStretch& stretch : stretches) {
        if (!stretch.signal && stretch.to - stretch.from < LISTED_SILENCE) continue;
        const double from = secondsOf(stretch.from);
        const double to = secondsOf(stretch.to);
        if (tsv) {
            text += formatText("# %s\t%.1f\t%.1f\n",
                               stretch.signal ? "unreadable signal" : "no signal", from, to);
        } else {
            text += formatText(
                "%8.1f - %.1f s  %s\n", from, to,
                stretch.signal ? "signal illisible/unreadable signal" : "pas de signal/no signal");
        }
    }
    return text;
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
    // The stretches without a record heard so far: none on a .cdt.
    std::span<const HeardStretch> stretches() const {
        return heard_ ? std::span(heard_->stretches()) : std::span<const HeardStretch>();
    }
    // The failure of a read of the recording on the way, if any.
    Check readFailure() const { return recording_ ? recording_->readFailure() : std::nullopt; }

  private:
    ByteBuffer tape_;
    std::optional<Recording> recording_;
    std::optional<WavPulses> signal_;
    std::optional<CdtRecords> cdtRecords_;
    std::optional<HeardRecords> heard_;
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
    source_ = &heard_.emplace(*signal_);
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
// whole, 6 for no file of that name, 1 for a recording that cannot be read. With
// `asHeard`, a file whose blocks were all heard, some with a CRC that fails, is
// taken as it was heard, told by `warning`.
Check tapeFileNamed(const ScriptOptions& options, bool asHeard, TapeEntry& file,
                    std::string& warning) {
    const std::string& tapeName = *options.tape;
    TapeReading tape;
    if (Check failure = tape.open(options)) return failure;
    const std::string& name = options.files.front();
    std::string reason;
    // Read as far as the file.
    const TapeOutcome outcome = findTapeFile(tape.records(), name, file, reason);
    if (Check failure = tape.readFailure()) return failure;
    if (outcome == TapeOutcome::Done) return std::nullopt;
    if (outcome == TapeOutcome::Damaged) {
        if (asHeard && file.heardWhole) {
            warning = imageLine(tapeName, name +
                                              " : attention, pris tel qu'entendu/warning: "
                                              "taken as heard (" +
                                              reason + ")");
            return std::nullopt;
        }
        reason = name + " : " + reason;
    }
    return Failure{statusOf(outcome), imageLine(tapeName, reason)};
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
    reportAll(loaderWarnings(groups, files));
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
    text += stretchLines(tape.stretches(), tsv);
    const unsigned seconds = tape.seconds();
    text += tsv ? formatText("# files\t%u\tseconds\t%u\n", count, seconds)
                : frenchCount(count, "fichier", "fichiers") + (count == 1 ? "/file" : "/files") +
                      formatText(", %u s\n", seconds);
    writeText(text);
    return damaged ? ExitStatus::NotAnImage : ExitStatus::Done;
}

ExitStatus getFromTape(const ScriptOptions& options) {
    TapeEntry file;
    std::string warning;
    if (Check failure = tapeFileNamed(options, options.force, file, warning)) {
        return reportFailure(*failure);
    }
    if (!warning.empty()) report(warning);
    std::string output;
    if (Check failure = outputName(options, file, output)) return reportFailure(*failure);
    // Never the tape itself, under any name.
    const SparedFile tapeItself = spareImage(*options.tape, ImageKind::Tape);
    // An ASCII file goes without a header, as AMSDOS keeps one on a disc.
    if (options.strip || file.fileType == ASCII_FILE_TYPE) {
        return reportIfFailed(writeSparing(output, {file.bytes}, tapeItself, options.force));
    }
    AmsdosHeader header{};
    buildHeader(header, 0, file.fileType, file.loadAddress, file.execAddress, headerNameOf(file),
                static_cast<std::uint32_t>(file.bytes.size()));
    return reportIfFailed(writeSparing(output, {header, file.bytes}, tapeItself, options.force));
}

ExitStatus listTapeProgram(const ScriptOptions& options) {
    TapeEntry file;
    std::string text;
    std::string warning;
    Check failure = tapeFileNamed(options, false, file, warning);
    if (!failure) {
        failure = basicListingOfTapeFile(options, imageLine(*options.tape, options.files.front()),
                                         file.fileType, file.bytes, text);
    }
    if (failure) return reportFailure(*failure);
    writeListing(text);
    return ExitStatus::Done;
}

ExitStatus writeTapeWav(const ScriptOptions& options) {
    const std::string& tapeName = *options.tape;
    const std::string& wavName = *options.wav;
    ByteBuffer tape;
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

ExitStatus writeHeardCdt(const ScriptOptions& options) {
    const std::string& recordingName = *options.tape;
    const std::string& cdtName = *options.cdt;
    if (!isRecording(recordingName)) {
        return reportFailure({ExitStatus::WrongUsage,
                              "--cdt : seulement pour un enregistrement WAV/only for a WAV "
                              "recording"});
    }
    Recording recording;
    Check failure = openRecording(recordingName, recording);
    if (!failure) failure = notSplit(cdtName, options.force);
    if (failure) return reportFailure(*failure);
    const WavFormat& format = recording.format();
    WavPulses signal(recording, format, options.channel.value_or(WavChannel::Louder));
    std::uint64_t length = 0;
    const std::vector<HeardPart> parts = heardParts(signal, length);
    // The sound kept as heard takes the recording's own samples, to the T-state.
    const auto tstatesPerSample = static_cast<std::uint16_t>(
        std::max<std::uint64_t>(1, (TAPE_CLOCK_HZ + format.rate / 2) / format.rate));
    const ByteBuffer cdt = cdtOfParts(parts, length, signal, tstatesPerSample);
    if (Check readFailure = recording.readFailure()) return reportFailure(*readFailure);
    if (cdt.size() > TAPE_MAX_SIZE) {
        return reportFailure(
            {ExitStatus::DiscFull,
             imageLine(cdtName, formatText("la cassette ferait %u octets, %u "
                                           "(16 Mio) au plus/the tape would be "
                                           "%u bytes, at most %u (16 MiB)",
                                           static_cast<unsigned>(cdt.size()),
                                           static_cast<unsigned>(TAPE_MAX_SIZE),
                                           static_cast<unsigned>(cdt.size()),
                                           static_cast<unsigned>(TAPE_MAX_SIZE)))});
    }
    return reportIfFailed(
        writeSparing(cdtName, {cdt}, spareImage(recordingName, ImageKind::Tape), options.force));
}
