#include "app/disc_script.hpp"

#include <algorithm>
#include <filesystem>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "app/exit_status.hpp"
#include "app/menu_files.hpp"
#include "app/replace_file.hpp"
#include "app/script_input.hpp"
#include "app/script_report.hpp"
#include "console/console.hpp"
#include "console/text_format.hpp"
#include "disc/amsdos_disc.hpp"
#include "disc/dsk_image.hpp"
#include "header/amsdos_header.hpp"
#include "header/header_text.hpp"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// An extended image of 40 tracks is under 200 KB; anything far larger is no disc.
constexpr std::size_t MAX_IMAGE_SIZE = 1024 * 1024;
// The padding of the last record of a file with a header: its bytes mean nothing.
constexpr std::uint8_t HEADER_FILE_PADDING = 0x00;

int statusOf(DiscOutcome outcome) {
    switch (outcome) {
        case DiscOutcome::Done:
            return EXIT_DONE;
        case DiscOutcome::Full:
            return EXIT_DISC_FULL;
        case DiscOutcome::Damaged:
            return EXIT_NOT_A_DISC;
        case DiscOutcome::NotFound:
            return EXIT_NOT_ON_DISC;
        case DiscOutcome::WrongUser:
            return EXIT_WRONG_USAGE;
        case DiscOutcome::ReadOnly:
            break;
    }
    return EXIT_FILE_FAILED;
}

std::string imageProblem(const std::string& image, const std::string& reason) {
    return formatText("%s : %s\n", image.c_str(), reason.c_str());
}

// Reads the image `name` whole into `image`. `exists` tells whether there was one to
// read; a missing image is no failure when `mayBeMissing`.
int readImage(const std::string& name, bool mayBeMissing, Bytes& image, bool& exists,
              std::string& message) {
    exists = fileKind(name, false) != FileKind::Missing;
    if (!exists && mayBeMissing) return EXIT_DONE;
    if (!readFileStart(name, MAX_IMAGE_SIZE, image, message)) return EXIT_FILE_FAILED;
    if (image.size() > MAX_IMAGE_SIZE) {
        message = imageProblem(name, "trop grand pour un disque CPC/too large for a CPC disc");
        return EXIT_NOT_A_DISC;
    }
    return EXIT_DONE;
}

std::string damagedDisc(const std::string& name, const std::string& damage) {
    return formatText("%s : disque abîmé/damaged disc : %s\n", name.c_str(), damage.c_str());
}

// Reads `image` (of the file `name`) into `disc`, refused when it holds no CPC disc.
// With `forWriting`, a damaged image is refused too, in one line; otherwise its
// damage is left to the job, which reads what can be read.
int readDisc(const std::string& name, Bytes image, bool forWriting, AmsdosDisc& disc,
             std::string& message) {
    std::string reason;
    if (!disc.read(std::move(image), reason)) {
        message =
            formatText("%s : pas un disque CPC/no CPC disc (%s)\n", name.c_str(), reason.c_str());
        return EXIT_NOT_A_DISC;
    }
    if (!forWriting || disc.catalogue().damage.empty()) return EXIT_DONE;
    message = damagedDisc(name, disc.catalogue().damage.front());
    return EXIT_NOT_A_DISC;
}

// The disc to change, its image held in `lock` before it is read: the one there, or
// a new Data disc when there is none and the job may create it.
int openDiscForChange(const std::string& name, bool mayCreate, ImageLock& lock, AmsdosDisc& disc,
                      std::string& message) {
    int status = holdImage(name, lock, message);
    if (status != EXIT_DONE) return status;
    bool exists = false;
    Bytes image;
    status = readImage(name, mayCreate, image, exists, message);
    if (status != EXIT_DONE) return status;
    if (!exists) image = formatDsk(DiscFormat::Data);
    return readDisc(name, std::move(image), true, disc, message);
}

// Reads the disc of a job that only reads.
int openDiscForReading(const std::string& name, AmsdosDisc& disc, std::string& message) {
    bool exists = false;
    Bytes image;
    const int status = readImage(name, false, image, exists, message);
    if (status != EXIT_DONE) return status;
    return readDisc(name, std::move(image), false, disc, message);
}

std::uint8_t userOf(const ScriptOptions& options) {
    return static_cast<std::uint8_t>(options.user.value_or(0));
}

// The AMSDOS name that `text` gives, upper-cased, or EXIT_WRONG_USAGE with the message.
int nameFromText(const std::string& text, AmsdosName& name, std::string& message) {
    std::string reason;
    if (amsdosNameFromText(text, name, reason)) return EXIT_DONE;
    message = notAnAmsdosName(text, reason) + "\n";
    return EXIT_WRONG_USAGE;
}

// The name of the directory entry as the header holds it: 8 + 3 characters,
// padded with spaces, given to buildHeader in the form its position rule splits.
std::string headerName(const AmsdosName& name) {
    const std::string field(name.begin(), name.end());
    return field.substr(0, 8) + "." + field.substr(8);
}

// One file to put: its bytes as they go on the disc and their last record's padding.
struct DiscFileToPut {
    AmsdosName name{};
    Bytes bytes;
    std::uint8_t padding = TEXT_PADDING;
    std::string warning;  // reported once the file is read (--load past &FFFF)
    std::string result;   // what is shown once the image is written (--load's checksum)
};

// Reads `file` and gives it the header that --load writes, with the disc's name
// and user area.
int readFileWithNewHeader(const ScriptOptions& options, const std::string& file, DiscFileToPut& put,
                          std::string& message) {
    LoadedDosFile loaded;
    const int status = loadDosFile(options, file, headerName(put.name), loaded, message);
    if (status != EXIT_DONE) return status;
    put.bytes.assign(loaded.header.begin(), loaded.header.end());
    put.bytes.insert(put.bytes.end(), loaded.data.begin(), loaded.data.end());
    put.padding = HEADER_FILE_PADDING;
    put.warning = loaded.warning;
    const std::string line = checksumLine(loaded.sum);
    put.result = options.files.size() > 1 ? amsdosNameText(put.name) + " : " + line : line;
    return EXIT_DONE;
}

// Reads `file` as it is, up to `limit` bytes: a CPC file keeps its header, any other
// file is padded as a text file.
int readFileAsItIs(const std::string& file, std::size_t limit, DiscFileToPut& put,
                   std::string& message) {
    if (!readFileStart(file, limit, put.bytes, message)) return EXIT_FILE_FAILED;
    if (put.bytes.size() > limit) {
        message =
            formatText("%s : trop grand pour le disque/too large for the disc\n", file.c_str());
        return EXIT_DISC_FULL;
    }
    put.padding = startsWithHeader(put.bytes) ? HEADER_FILE_PADDING : TEXT_PADDING;
    return EXIT_DONE;
}

// Writes `image` over the file `name`, whole.
int writeImage(const std::string& name, const Bytes& image) {
    std::string message;
    if (!replaceFile(name, {image}, message)) {
        return reportFailure(EXIT_FILE_FAILED, message);
    }
    return EXIT_DONE;
}

int putFiles(const ScriptOptions& options) {
    const std::string& imageName = *options.disc;
    ImageLock lock;
    AmsdosDisc disc;
    std::string message;
    int status = openDiscForChange(imageName, true, lock, disc, message);
    if (status != EXIT_DONE) return reportFailure(status, message);
    std::vector<DiscFileToPut> files(options.files.size());
    for (std::size_t index = 0; index < files.size(); ++index) {
        const std::string& file = options.files[index];
        const std::string text = options.as ? *options.as : fs::path(file).filename().string();
        status = nameFromText(text, files[index].name, message);
        if (status != EXIT_DONE) return reportFailure(status, message);
    }
    for (std::size_t index = 0; index < files.size(); ++index) {
        status =
            options.job == ScriptJob::DiscLoad
                ? readFileWithNewHeader(options, options.files[index], files[index], message)
                : readFileAsItIs(options.files[index], disc.image().size(), files[index], message);
        if (status != EXIT_DONE) return reportFailure(status, message);
        if (!files[index].warning.empty()) report(files[index].warning);
    }
    // Into the disc in memory, one after the other: the image is written once,
    // when every file is in.
    for (const DiscFileToPut& file : files) {
        std::string reason;
        const DiscOutcome outcome = disc.putFile(userOf(options), file.name, file.bytes,
                                                 file.padding, options.force, reason);
        if (outcome == DiscOutcome::ReadOnly) {
            // The reason names the file already.
            return reportFailure(statusOf(outcome), imageProblem(imageName, reason));
        }
        if (outcome != DiscOutcome::Done) {
            return reportFailure(statusOf(outcome),
                                 formatText("%s : %s : %s\n", imageName.c_str(),
                                            amsdosNameText(file.name).c_str(), reason.c_str()));
        }
    }
    status = writeImage(imageName, disc.image());
    if (status != EXIT_DONE) return status;
    for (const DiscFileToPut& file : files) writeText(file.result);
    return EXIT_DONE;
}

// The file that `text` names in the user area of --user: the name as --cat shows
// it, stored lower case or escaped, or else an AMSDOS name in any case. EXIT_DONE
// with `file` set, or the status with the message when it is none.
int lookUp(const ScriptOptions& options, const DiscCatalogue& catalogue, const std::string& text,
           const DiscFile*& file, std::string& message) {
    const std::uint8_t user = userOf(options);
    file = findShownName(catalogue, user, text);
    if (file != nullptr) return EXIT_DONE;
    AmsdosName name{};
    const int status = nameFromText(text, name, message);
    if (status != EXIT_DONE) return status;
    file = findFile(catalogue, user, name);
    if (file != nullptr) return EXIT_DONE;
    message = imageProblem(*options.disc, notOnDiscReason(text, user));
    return EXIT_NOT_ON_DISC;
}

// The bytes of `file` as a PC file: a CPC file to its header's length, any other
// file as all of its records. A file whose own entries are damaged, or whose records
// cannot all be read, is refused in one line (status 5).
int fileBytes(const std::string& imageName, const AmsdosDisc& disc, const DiscFile& file,
              Bytes& bytes, std::string& message) {
    if (!file.damage.empty()) {
        message = formatText("%s : fichier abîmé, non lu/damaged file, not read : %s\n",
                             imageName.c_str(), file.damage.front().c_str());
        return EXIT_NOT_A_DISC;
    }
    std::string reason;
    Bytes records;
    if (!disc.readFile(file, records, reason)) {
        message = formatText("%s : %s : %s\n", imageName.c_str(), amsdosNameText(file.name).c_str(),
                             reason.c_str());
        return EXIT_NOT_A_DISC;
    }
    const std::span<const std::uint8_t> kept = withoutRecordPadding(records);
    bytes.assign(kept.begin(), kept.end());
    return EXIT_DONE;
}

// The file of `disc` that `text` names (lookUp) and its bytes as a PC file (fileBytes).
int readNamedFile(const ScriptOptions& options, const AmsdosDisc& disc, const std::string& text,
                  const DiscFile*& file, Bytes& bytes, std::string& message) {
    const int status = lookUp(options, disc.catalogue(), text, file, message);
    if (status != EXIT_DONE) return status;
    return fileBytes(*options.disc, disc, *file, bytes, message);
}

// A file read whole from a disc damaged elsewhere is taken, and the damage reported
// once in the call (`reported`).
void reportDamageOnce(const std::string& imageName, const DiscCatalogue& catalogue,
                      bool& reported) {
    if (catalogue.damage.empty() || reported) return;
    report(damagedDisc(imageName, catalogue.damage.front() + " (--cat)"));
    reported = true;
}

// The header of a file of the disc by the listing's rule (startsWithHeader), so that
// --info shows the fields of every file --cat shows them for, and of no other.
int discHeader(const std::string& name, const Bytes& bytes, AmsdosHeader& header,
               std::string& message) {
    const int status = checkHeader(name, bytes, header, message);
    if (status != EXIT_DONE || startsWithHeader(bytes)) return status;
    message = formatText("%s : pas de header Amsdos valide/no valid AMSDOS header\n", name.c_str());
    return EXIT_HEADER_MISMATCH;
}

// Where --get writes `file`: the name given, or the file's own name when it can be one here.
int outputName(const ScriptOptions& options, const DiscFile& file, std::string& output,
               std::string& message) {
    output = options.files.size() > 1 ? options.files.back() : amsdosNameText(file.name);
    // A CPC name may hold a slash, which would name another folder here.
    if (options.files.size() == 1 && output.find_first_of("/\\") != std::string::npos) {
        message = formatText(
            "%s : pas un nom de fichier ici, donnez-en un/no file name here, give one (--get "
            "NAME FILE)\n",
            output.c_str());
        return EXIT_WRONG_USAGE;
    }
    // Replaced by the file, the image would lose every other file it holds.
    if (sameFile(output, *options.disc)) {
        message =
            formatText("%s : c'est l'image elle-même/it is the image itself\n", output.c_str());
        return EXIT_FILE_FAILED;
    }
    return EXIT_DONE;
}

int getFile(const ScriptOptions& options) {
    AmsdosDisc disc;
    std::string message;
    int status = openDiscForReading(*options.disc, disc, message);
    if (status != EXIT_DONE) return reportFailure(status, message);
    const DiscFile* file = nullptr;
    Bytes bytes;
    status = readNamedFile(options, disc, options.files.front(), file, bytes, message);
    if (status != EXIT_DONE) return reportFailure(status, message);
    bool reported = false;
    reportDamageOnce(*options.disc, disc.catalogue(), reported);
    std::string output;
    status = outputName(options, *file, output, message);
    if (status != EXIT_DONE) return reportFailure(status, message);
    if (!replaceFile(output, {bytes}, message)) return reportFailure(EXIT_FILE_FAILED, message);
    return EXIT_DONE;
}

// Shows the header fields of the file of `disc` that `text` names, or says why not.
int showDiscFileHeader(const ScriptOptions& options, const AmsdosDisc& disc,
                       const std::string& text, bool& damageReported) {
    const DiscFile* file = nullptr;
    Bytes bytes;
    std::string message;
    int status = readNamedFile(options, disc, text, file, bytes, message);
    if (status != EXIT_DONE) return reportFailure(status, message);
    reportDamageOnce(*options.disc, disc.catalogue(), damageReported);
    AmsdosHeader header{};
    status = discHeader(*options.disc + " : " + amsdosNameText(file->name), bytes, header, message);
    if (status != EXIT_DONE) return reportFailure(status, message);
    writeText(scriptedFieldLines(header));
    return EXIT_DONE;
}

int showDiscFileHeaders(const ScriptOptions& options) {
    AmsdosDisc disc;
    std::string message;
    int status = openDiscForReading(*options.disc, disc, message);
    if (status != EXIT_DONE) return reportFailure(status, message);
    bool damageReported = false;
    for (std::size_t index = 0; index < options.files.size(); ++index) {
        const std::string& text = options.files[index];
        if (options.files.size() > 1) writeText(fileBanner(index, text));
        status = worseStatus(status, showDiscFileHeader(options, disc, text, damageReported));
    }
    return status;
}

int eraseFiles(const ScriptOptions& options) {
    const std::string& imageName = *options.disc;
    ImageLock lock;
    AmsdosDisc disc;
    std::string message;
    int status = openDiscForChange(imageName, false, lock, disc, message);
    if (status != EXIT_DONE) return reportFailure(status, message);
    for (const std::string& text : options.files) {
        // Looked up in the directory as the earlier names of the call left it.
        const DiscFile* file = nullptr;
        status = lookUp(options, disc.catalogue(), text, file, message);
        if (status != EXIT_DONE) return reportFailure(status, message);
        std::string reason;
        const DiscOutcome outcome =
            disc.eraseFile(userOf(options), file->name, options.force, reason);
        if (outcome != DiscOutcome::Done) {
            // The reason names the file.
            return reportFailure(statusOf(outcome), imageProblem(imageName, reason));
        }
    }
    return writeImage(imageName, disc.image());
}

int formatImage(const ScriptOptions& options) {
    const std::string& imageName = *options.disc;
    // Held before the look: two formats at once must not both find no image.
    ImageLock lock;
    std::string message;
    const int status = holdImage(imageName, lock, message);
    if (status != EXIT_DONE) return reportFailure(status, message);
    if (!options.force && fileKind(imageName, false) != FileKind::Missing) {
        return reportFailure(
            EXIT_FILE_FAILED,
            formatText("%s : existe déjà/already exists (--force)\n", imageName.c_str()));
    }
    const DiscFormat format = options.format == "system" ? DiscFormat::System : DiscFormat::Data;
    return writeImage(imageName, formatDsk(format));
}

// "R" for a read-only file, "S" for a system file (hidden from CAT).
std::string marks(const DiscFile& file) {
    return std::string(file.readOnly ? "R" : "-") + (file.system ? "S" : "-");
}

// The columns of the listing that a file's valid header fills: load and execution
// addresses, length and type, aligned under LISTING_HEADINGS.
std::string headerColumns(const Bytes& bytes) {
    AmsdosHeader header{};
    if (!headerAtStart(bytes, header) || !looksLikeAmsdosHeader(header)) return {};
    const AmsdosHeaderFields fields = decodeHeader(header);
    const std::string load = formatText("&%X", fields.loadAddress);
    const std::string exec = formatText("&%X", fields.execAddress);
    return formatText("  %11s  %10s  %15u  %s", load.c_str(), exec.c_str(),
                      headerFileLength(header),
                      std::string(fileTypeLabel(fields.fileType)).c_str());
}

constexpr std::string_view LISTING_HEADINGS =
    "User  Nom/Name      Taille/Size  Attr  Charg./Load  Exéc./Exec  Longueur/Length  Type\n";

// One line of the listing: user area, name, size in KB as CAT gives it, marks,
// then the header's columns when the file has a valid header.
std::string listingLine(const AmsdosDisc& disc, const DiscFile& file) {
    Bytes bytes;
    std::string reason;
    // A file that cannot be read whole shows no header columns; --cat reports the damage.
    disc.readFile(file, bytes, reason);
    std::string line = formatText("%4u  %-12s  %10uK  %-4s", static_cast<unsigned>(file.user),
                                  amsdosNameText(file.name).c_str(),
                                  static_cast<unsigned>(fileSizeKb(file)), marks(file).c_str());
    line += headerColumns(bytes);
    line.erase(line.find_last_not_of(' ') + 1);
    return line + "\n";
}

int listFiles(const ScriptOptions& options) {
    AmsdosDisc disc;
    std::string message;
    const int status = openDiscForReading(*options.disc, disc, message);
    if (status != EXIT_DONE) return reportFailure(status, message);
    const DiscCatalogue& catalogue = disc.catalogue();
    for (const std::string& damage : catalogue.damage) report(damagedDisc(*options.disc, damage));
    std::vector<const DiscFile*> files;
    for (const DiscFile& file : catalogue.files) files.push_back(&file);
    std::sort(files.begin(), files.end(), [](const DiscFile* left, const DiscFile* right) {
        return std::tie(left->name, left->user) < std::tie(right->name, right->user);
    });
    std::string text = files.empty() ? "" : std::string(LISTING_HEADINGS);
    for (const DiscFile* file : files) text += listingLine(disc, *file);
    text += formatText("%uK libres/free\n", static_cast<unsigned>(catalogue.freeBlocks));
    writeText(text);
    return catalogue.damage.empty() ? EXIT_DONE : EXIT_NOT_A_DISC;
}

}  // namespace

int runDiscJob(const ScriptOptions& options) {
    switch (options.job) {
        case ScriptJob::DiscLoad:
        case ScriptJob::DiscPut:
            return putFiles(options);
        case ScriptJob::DiscCat:
            return listFiles(options);
        case ScriptJob::DiscGet:
            return getFile(options);
        case ScriptJob::DiscInfo:
            return showDiscFileHeaders(options);
        case ScriptJob::DiscErase:
            return eraseFiles(options);
        case ScriptJob::DiscFormat:
            return formatImage(options);
        case ScriptJob::Convert:
        case ScriptJob::Info:
        case ScriptJob::Strip:
        case ScriptJob::TapeLoad:
        case ScriptJob::TapePut:
        case ScriptJob::TapeCat:
        case ScriptJob::TapeGet:
        case ScriptJob::TapeWav:
            break;
    }
    return EXIT_WRONG_USAGE;
}
