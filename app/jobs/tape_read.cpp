#include "app/jobs/tape_read.hpp"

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

namespace {

using ByteBuffer = std::vector<std::uint8_t>;

constexpr unsigned DEFAULT_WAV_RATE = 44100;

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
// replaces no file (checkMadeUpName), up to the write (`existing` Keep).
Check outputName(const ScriptOptions& options, const TapeEntry& file, std::string& output,
                 Existing& existing) {
    existing = Existing::Replace;
    if (options.files.size() > 1) {
        output = options.files.back();
        return std::nullopt;
    }
    output = discFileNameOf(file.name, file.fileType);
    if (!isFileNameHere(output)) {
        return Failure{ExitStatus::WrongUsage, noFileNameHere(shownTapeName(output))};
    }
    const bool typed = sameTapeName(output, options.files.front());
    if (options.to) output = (std::filesystem::path(*options.to) / output).string();
    if (typed || options.force) return std::nullopt;
    existing = Existing::Keep;
    return checkMadeUpName(output, options.force);
}

// The folder of --to, which --get writes into, with no FILE of the call's. Fails
// with status 2 for a FILE, 1 for no folder (checkFolderTo).
Check checkGetFolder(const ScriptOptions& options) {
    if (!options.to) return std::nullopt;
    if (options.files.size() > 1) {
        return Failure{ExitStatus::WrongUsage,
                       "--to : pas avec un nom de fichier/not with a file name (" +
                           options.files.back() + ")"};
    }
    return checkFolderTo(*options.to);
}

// The AMSDOS header of a file taken off a tape: user 0, its disc name, its fields.
AmsdosHeader headerOfTapeFile(const TapeEntry& file) {
    AmsdosHeader header{};
    buildHeader(header, 0, file.fileType, file.loadAddress, file.execAddress, headerNameOf(file),
                static_cast<std::uint32_t>(file.bytes.size()));
    return header;
}

// The pieces of a WAV, given to the writer as they are rendered.
class WavPieces final : public ByteSource {
  public:
    explicit WavPieces(WavRender& render) : render_(render) {}
    std::span<const std::uint8_t> next() override { return render_.next(); }

  private:
    WavRender& render_;
};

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
Check tapeFileNamed(const ScriptOptions& options, const std::string& name, bool asHeard,
                    TapeEntry& file, std::string& warning) {
    const std::string& tapeName = *options.tape;
    TapeReading tape;
    if (Check failure = tape.open(options)) return failure;
    TapeFault fault;
    // Read as far as the file.
    const TapeOutcome outcome = findTapeFile(tape.records(), name, file, fault);
    if (Check failure = tape.readFailure()) return failure;
    if (outcome == TapeOutcome::Done) return std::nullopt;
    std::string reason = tapeFaultReason(fault);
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

}  // namespace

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
            faults.push_back(imageLine(
                tapeName, shownTapeName(file.name) + " : " + tapeFileFaultReason(file.fault)));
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
    if (Check failure = checkGetFolder(options)) return reportFailure(*failure);
    if (Check failure =
            tapeFileNamed(options, options.files.front(), options.force, file, warning)) {
        return reportFailure(*failure);
    }
    if (!warning.empty()) report(warning);
    std::string output;
    Existing existing = Existing::Replace;
    if (Check failure = outputName(options, file, output, existing)) {
        return reportFailure(*failure);
    }
    // Never the tape itself, under any name.
    const SparedFile tapeItself = spareImage(*options.tape, ImageKind::Tape);
    // An ASCII file goes without a header, as AMSDOS keeps one on a disc.
    if (options.strip || file.fileType == ASCII_FILE_TYPE) {
        return reportIfFailed(
            writeSparing(output, {file.bytes}, tapeItself, options.force, existing));
    }
    const AmsdosHeader header = headerOfTapeFile(file);
    return reportIfFailed(
        writeSparing(output, {header, file.bytes}, tapeItself, options.force, existing));
}

ExitStatus showTapeHeaders(const ScriptOptions& options) {
    ExitStatus status = ExitStatus::Done;
    const bool banners = options.files.size() > 1;
    for (std::size_t index = 0; index < options.files.size(); ++index) {
        const std::string& name = options.files[index];
        TapeEntry file;
        std::string warning;
        if (banners) writeText(fileBanner(index, printableText(name)));
        if (Check failure = tapeFileNamed(options, name, false, file, warning)) {
            status = worseStatus(status, reportFailure(*failure));
            continue;
        }
        writeText(headerInfoLines(headerOfTapeFile(file)) +
                  formatText("Blocs/Blocks : %u, %u bauds/baud\n",
                             static_cast<unsigned>(file.blocks), file.baud));
    }
    return status;
}

ExitStatus listTapeProgram(const ScriptOptions& options) {
    TapeEntry file;
    std::string text;
    std::string warning;
    Check failure = tapeFileNamed(options, options.files.front(), false, file, warning);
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
    WavFault fault;
    if (!render.measure(fault)) {
        return reportFailure({ExitStatus::FileFailed, imageLine(wavName, wavFaultReason(fault))});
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
