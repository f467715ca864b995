#include "app/tape_script.hpp"

#include <charconv>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "app/exit_status.hpp"
#include "app/menu_files.hpp"
#include "app/script_input.hpp"
#include "app/script_report.hpp"
#include "console/console.hpp"
#include "console/text_format.hpp"
#include "header/amsdos_header.hpp"
#include "system/replace_file.hpp"
#include "tape/cpc_tape.hpp"
#include "tape/tape_wav.hpp"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr unsigned DEFAULT_WAV_RATE = 44100;
// The AMSDOS name field's length, before its extension.
constexpr std::size_t AMSDOS_NAME_LENGTH = 8;

std::string tapeProblem(const std::string& name, const std::string& reason) {
    return formatText("%s : %s\n", name.c_str(), reason.c_str());
}

// Reads the tape `name` whole into `tape`, refused (EXIT_NOT_A_TAPE) when it is no
// .cdt. A missing tape is no failure when `mayBeMissing`: `tape` stays empty.
int readTape(const std::string& name, bool mayBeMissing, Bytes& tape, std::string& message) {
    if (mayBeMissing && fileKind(name, false) == FileKind::Missing) return EXIT_DONE;
    if (!readFileStart(name, TAPE_MAX_SIZE, tape, message)) return EXIT_FILE_FAILED;
    // Empty, as the lock makes a tape still to be made, it is a new one.
    if (tape.empty() && mayBeMissing) return EXIT_DONE;
    if (tape.size() > TAPE_MAX_SIZE) {
        const auto limit = static_cast<unsigned>(TAPE_MAX_SIZE);
        message = tapeProblem(name, formatText("plus de %u octets (16 Mio), trop grand pour une "
                                               "cassette/over %u bytes (16 MiB), too large for a "
                                               "tape",
                                               limit, limit));
        return EXIT_NOT_A_TAPE;
    }
    std::string reason;
    if (checkCdt(tape, reason)) return EXIT_DONE;
    message = tapeProblem(name, "pas une cassette .cdt/no .cdt tape (" + reason + ")");
    return EXIT_NOT_A_TAPE;
}

// The name on the tape of `file`: --as as given, or else the file's name without
// its folder and extension, a-z upper-cased. EXIT_WRONG_USAGE with the message
// when it can name no file on a tape.
int tapeNameOf(const ScriptOptions& options, const std::string& file, std::string& name,
               std::string& message) {
    if (options.as) {
        name = *options.as;
    } else {
        name = fs::path(file).stem().string();
        for (char& character : name) character = upperCaseAscii(character);
    }
    std::string reason;
    if (checkTapeName(name, reason)) return EXIT_DONE;
    message = formatText("%s : %s\n", options.as ? ("--as=" + name).c_str() : file.c_str(),
                         reason.c_str());
    return EXIT_WRONG_USAGE;
}

// Reads `file` for --load: its type and addresses as the AMSDOS header that --load
// gives it (the header itself stays off the tape).
int readFileToLoad(const ScriptOptions& options, const std::string& file, TapeFile& put,
                   std::string& message) {
    LoadedDosFile loaded;
    const int status = loadDosFile(options, file, put.name, loaded, message);
    if (status != EXIT_DONE) return status;
    if (!loaded.warning.empty()) report(loaded.warning);
    const AmsdosHeaderFields fields = decodeHeader(loaded.header);
    put.fileType = static_cast<std::uint8_t>(fields.fileType);
    put.loadAddress = static_cast<std::uint16_t>(fields.loadAddress);
    put.execAddress = static_cast<std::uint16_t>(fields.execAddress);
    put.bytes = std::move(loaded.data);
    return EXIT_DONE;
}

// Reads `file` for --put: a file with a valid AMSDOS header gives its type, its
// addresses and its header's length of bytes; any other goes whole as ASCII.
int readFileToPut(const std::string& file, TapeFile& put, std::string& message) {
    Bytes bytes;
    if (!readFileStart(file, HEADER_SIZE + TAPE_MAX_FILE, bytes, message)) return EXIT_FILE_FAILED;
    AmsdosHeader header{};
    if (!startsWithHeader(bytes)) {
        if (bytes.size() > TAPE_MAX_FILE) {
            message = tooLong(file, TAPE_MAX_FILE);
            return EXIT_FILE_FAILED;
        }
        put.fileType = TAPE_ASCII_TYPE;
        put.bytes = std::move(bytes);
        return EXIT_DONE;
    }
    headerAtStart(bytes, header);
    const std::size_t length = headerFileLength(header);
    if (length > TAPE_MAX_FILE) {
        message = tooLong(file, HEADER_SIZE + TAPE_MAX_FILE);
        return EXIT_FILE_FAILED;
    }
    const std::size_t held = bytes.size() - HEADER_SIZE;
    if (held < length) {
        message = shorterThanItsHeader(file, held, length);
        return EXIT_HEADER_MISMATCH;
    }
    const AmsdosHeaderFields fields = decodeHeader(header);
    put.fileType = static_cast<std::uint8_t>(fields.fileType);
    put.loadAddress = static_cast<std::uint16_t>(fields.loadAddress);
    put.execAddress = static_cast<std::uint16_t>(fields.execAddress);
    const auto data = bytes.begin() + static_cast<std::ptrdiff_t>(HEADER_SIZE);
    put.bytes.assign(data, data + static_cast<std::ptrdiff_t>(length));
    return EXIT_DONE;
}

int statusOf(TapeOutcome outcome) {
    switch (outcome) {
        case TapeOutcome::Done:
            return EXIT_DONE;
        case TapeOutcome::NotFound:
            return EXIT_NOT_ON_TAPE;
        case TapeOutcome::TooLarge:
            return EXIT_TAPE_FULL;
        case TapeOutcome::NotTape:
        case TapeOutcome::Damaged:
            break;
    }
    return EXIT_NOT_A_TAPE;
}

int writeWhole(const std::string& name, std::vector<std::span<const std::uint8_t>> parts) {
    std::string message;
    if (!replaceFile(name, parts, message)) return reportFailure(EXIT_FILE_FAILED, message);
    return EXIT_DONE;
}

int appendFiles(const ScriptOptions& options) {
    const std::string& tapeName = *options.tape;
    ImageLock lock;
    std::string message;
    int status = holdImage(tapeName, true, options.force, lock, message);
    if (status != EXIT_DONE) return reportFailure(status, message);
    Bytes tape;
    status = readTape(tapeName, true, tape, message);
    if (status != EXIT_DONE) return reportFailure(status, message);
    std::vector<TapeFile> files(options.files.size());
    for (std::size_t index = 0; index < files.size(); ++index) {
        status = tapeNameOf(options, options.files[index], files[index].name, message);
        if (status != EXIT_DONE) return reportFailure(status, message);
    }
    for (std::size_t index = 0; index < files.size(); ++index) {
        status = options.job == ScriptJob::TapeLoad
                     ? readFileToLoad(options, options.files[index], files[index], message)
                     : readFileToPut(options.files[index], files[index], message);
        if (status != EXIT_DONE) return reportFailure(status, message);
    }
    const TapeSpeed speed = options.speed == "1000" ? TapeSpeed::Baud1000 : TapeSpeed::Baud2000;
    std::string reason;
    // The names, the lengths and the container were checked above: a refusal here
    // is the size of the new tape, or one of theirs, told as the module words it.
    const TapeOutcome outcome = appendToTape(tape, files, speed, reason);
    if (outcome != TapeOutcome::Done) {
        return reportFailure(statusOf(outcome), tapeProblem(tapeName, reason));
    }
    return writeWhole(tapeName, {tape});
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

// The listing goes out in parts of this size, each after the faults of its files, so
// that a tape of many files costs no more memory than a few, and few writes.
constexpr std::size_t LISTING_PART = 64 * 1024;

int listFiles(const ScriptOptions& options) {
    const std::string& tapeName = *options.tape;
    Bytes tape;
    std::string message;
    const int status = readTape(tapeName, false, tape, message);
    if (status != EXIT_DONE) return reportFailure(status, message);
    const bool tsv = options.cat == "tsv";
    std::string text = tsv ? std::string(TSV_HEADINGS) : "";
    // readTape has taken the container: its records can be read.
    CdtRecords records(tape);
    TapeFiles files(records);
    std::vector<std::string> faults;
    bool damaged = false;
    unsigned count = 0;
    for (TapeEntry file; files.next(file); ++count) {
        if (!file.fault.empty()) {
            faults.push_back(formatText("%s : %s : %s\n", tapeName.c_str(),
                                        shownTapeName(file.name).c_str(), file.fault.c_str()));
            damaged = true;
        }
        if (count == 0 && !tsv) text = LISTING_HEADINGS;
        text += tsv ? tsvLine(file) : listingLine(file);
        if (text.size() < LISTING_PART && faults.size() < LISTING_PART / 64) continue;
        if (!faults.empty()) reportAll(faults);
        faults.clear();
        writeText(text);
        text.clear();
    }
    if (!faults.empty()) reportAll(faults);
    const auto seconds =
        static_cast<unsigned>((playingTime(tape) + TAPE_CLOCK_HZ / 2) / TAPE_CLOCK_HZ);
    text += tsv ? formatText("# files\t%u\tseconds\t%u\n", count, seconds)
                : frenchCount(count, "fichier", "fichiers") + (count == 1 ? "/file" : "/files") +
                      formatText(", %u s\n", seconds);
    writeText(text);
    return damaged ? EXIT_NOT_A_TAPE : EXIT_DONE;
}

// The name of the AMSDOS header of a file taken off a tape: its name's first 8
// characters, a-z upper-cased and padded with spaces, and the extension of its
// contents (BAS, none for ASCII, else BIN), in the form buildHeader's position rule
// splits.
std::string headerNameOf(const TapeEntry& file) {
    std::string name = file.name.substr(0, AMSDOS_NAME_LENGTH);
    for (char& character : name) character = upperCaseAscii(character);
    name.resize(AMSDOS_NAME_LENGTH, ' ');
    const unsigned contents = (file.fileType >> 1) & 0x07;
    return name + (contents == 0 ? ".BAS" : file.fileType == TAPE_ASCII_TYPE ? ".   " : ".BIN");
}

// Where --get writes `file`: the name given, or the file's own name when it can be
// one here.
int outputName(const ScriptOptions& options, const TapeEntry& file, std::string& output,
               std::string& message) {
    output = options.files.size() > 1 ? options.files.back() : file.name;
    if (options.files.size() == 1 && (output.empty() || output == "." || output == ".." ||
                                      output.find_first_of("/\\") != std::string::npos)) {
        message = formatText(
            "%s : pas un nom de fichier ici, donnez-en un/no file name here, give one (--get "
            "NAME FILE)\n",
            output.c_str());
        return EXIT_WRONG_USAGE;
    }
    if (sameFile(output, *options.tape)) {
        message =
            formatText("%s : c'est la cassette elle-même/it is the tape itself\n", output.c_str());
        return EXIT_FILE_FAILED;
    }
    return EXIT_DONE;
}

int getFile(const ScriptOptions& options) {
    const std::string& tapeName = *options.tape;
    Bytes tape;
    std::string message;
    int status = readTape(tapeName, false, tape, message);
    if (status != EXIT_DONE) return reportFailure(status, message);
    const std::string& name = options.files.front();
    TapeEntry file;
    std::string reason;
    const TapeOutcome outcome = findTapeFile(tape, name, file, reason);
    if (outcome == TapeOutcome::Damaged) reason = name + " : " + reason;
    if (outcome != TapeOutcome::Done) {
        return reportFailure(statusOf(outcome), tapeProblem(tapeName, reason));
    }
    std::string output;
    status = outputName(options, file, output, message);
    if (status != EXIT_DONE) return reportFailure(status, message);
    if (options.strip) return writeWhole(output, {file.bytes});
    AmsdosHeader header{};
    buildHeader(header, 0, file.fileType, file.loadAddress, file.execAddress, headerNameOf(file),
                static_cast<std::int32_t>(file.bytes.size()));
    return writeWhole(output, {header, file.bytes});
}

unsigned rateOf(const ScriptOptions& options) {
    unsigned rate = DEFAULT_WAV_RATE;
    // The option tables let through only the rates a WAV is rendered at.
    if (options.rate)
        std::from_chars(options.rate->data(), options.rate->data() + options.rate->size(), rate);
    return rate;
}

// The pieces of a WAV, given to the writer as they are rendered.
class WavPieces final : public ByteSource {
  public:
    explicit WavPieces(WavRender& render) : render_(render) {}
    std::span<const std::uint8_t> next() override { return render_.next(); }

  private:
    WavRender& render_;
};

int writeWav(const ScriptOptions& options) {
    const std::string& tapeName = *options.tape;
    const std::string& wavName = *options.wav;
    Bytes tape;
    std::string message;
    const int status = readTape(tapeName, false, tape, message);
    if (status != EXIT_DONE) return reportFailure(status, message);
    if (sameFile(wavName, tapeName)) {
        return reportFailure(EXIT_FILE_FAILED,
                             formatText("%s : c'est la cassette elle-même/it is the tape itself\n",
                                        wavName.c_str()));
    }
    std::string reason;
    // readTape has taken the container: its signal can be made.
    CdtSignal signal(tape);
    WavRender render(signal, rateOf(options));
    if (!render.measure(reason)) {
        return reportFailure(EXIT_FILE_FAILED, tapeProblem(wavName, reason));
    }
    WavPieces pieces(render);
    if (!replaceFileFrom(wavName, pieces, message)) {
        return reportFailure(EXIT_FILE_FAILED, message);
    }
    return EXIT_DONE;
}

}  // namespace

int runTapeJob(const ScriptOptions& options) {
    switch (options.job) {
        case ScriptJob::TapeLoad:
        case ScriptJob::TapePut:
            return appendFiles(options);
        case ScriptJob::TapeCat:
            return listFiles(options);
        case ScriptJob::TapeGet:
            return getFile(options);
        case ScriptJob::TapeWav:
            return writeWav(options);
        case ScriptJob::Convert:
        case ScriptJob::Info:
        case ScriptJob::Strip:
        case ScriptJob::DiscLoad:
        case ScriptJob::DiscPut:
        case ScriptJob::DiscCat:
        case ScriptJob::DiscGet:
        case ScriptJob::DiscInfo:
        case ScriptJob::DiscErase:
        case ScriptJob::DiscFormat:
            break;
    }
    return EXIT_WRONG_USAGE;
}
