#include "app/disc_script.hpp"

#include <algorithm>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "app/files.hpp"
#include "app/script.hpp"
#include "app/script_support.hpp"
#include "console/console.hpp"
#include "console/text_format.hpp"
#include "disc/amsdos_disc.hpp"
#include "disc/dsk_image.hpp"
#include "header/amsdos_header.hpp"
#include "header/header_entry.hpp"
#include "header/header_info.hpp"
#include "system/image_lock.hpp"
#include "system/replace_file.hpp"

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

// Reads the image whole. `exists` tells whether there was one to read; a missing
// image is no failure when `mayBeMissing`.
int readImage(const std::string& name, bool mayBeMissing, Bytes& image, bool& exists) {
    std::error_code error;
    exists = fs::exists(fs::symlink_status(name, error));
    if (!exists && mayBeMissing) return EXIT_DONE;
    std::string message;
    if (!readFileStart(name, MAX_IMAGE_SIZE, image, message))
        return fail(EXIT_FILE_FAILED, message);
    if (image.size() > MAX_IMAGE_SIZE) {
        return fail(EXIT_NOT_A_DISC,
                    imageProblem(name, "trop grand pour un disque CPC/too large for a CPC disc"));
    }
    return EXIT_DONE;
}

std::string damagedDisc(const std::string& name, const std::string& damage) {
    return formatText("%s : disque abîmé/damaged disc : %s\n", name.c_str(), damage.c_str());
}

// The image's directory, refused when the image holds no CPC disc. With
// `forWriting`, a damaged image is refused too, in one line; otherwise its damage is
// left to the job, which reads what can be read.
int readDirectory(const std::string& name, const Bytes& image, bool forWriting,
                  DiscCatalogue& catalogue) {
    std::string reason;
    if (!readCatalogue(image, catalogue, reason)) {
        return fail(EXIT_NOT_A_DISC, formatText("%s : pas un disque CPC/no CPC disc (%s)\n",
                                                name.c_str(), reason.c_str()));
    }
    if (!forWriting || catalogue.damage.empty()) return EXIT_DONE;
    return fail(EXIT_NOT_A_DISC, damagedDisc(name, catalogue.damage.front()));
}

int writeImage(const std::string& name, const Bytes& image) {
    std::string message;
    if (!replaceFile(name, {image}, message)) return fail(EXIT_FILE_FAILED, message);
    return EXIT_DONE;
}

// Holds the image `name` in `lock` for a job that changes it, waiting for another
// writer. EXIT_DONE, or EXIT_FILE_FAILED after a message when the other writer
// keeps it past the wait or the system cannot lock it.
int holdImage(const std::string& name, ImageLock& lock) {
    std::string reason;
    switch (lockImage(name, lock, reason)) {
        case LockOutcome::Held:
            return EXIT_DONE;
        case LockOutcome::InUse:
            reason = formatText(
                "image en cours de modification par un autre appel, %d s d'attente/image in use "
                "by another call, waited %d s",
                IMAGE_LOCK_WAIT_SECONDS, IMAGE_LOCK_WAIT_SECONDS);
            break;
        case LockOutcome::Failed:
            reason = "verrouillage impossible/cannot lock (" + reason + ")";
            break;
    }
    return fail(EXIT_FILE_FAILED, imageProblem(name, reason));
}

// The image to change, held in `lock` before it is read: the one there, or a new
// Data disc when there is none and the job may create it.
int openImageForChange(const std::string& name, bool mayCreate, ImageLock& lock, Bytes& image) {
    int status = holdImage(name, lock);
    if (status != EXIT_DONE) return status;
    bool exists = false;
    status = readImage(name, mayCreate, image, exists);
    if (status != EXIT_DONE) return status;
    if (!exists) image = formatDsk(DiscFormat::Data);
    DiscCatalogue catalogue;
    return readDirectory(name, image, true, catalogue);
}

std::uint8_t userOf(const ScriptOptions& options) {
    return static_cast<std::uint8_t>(options.user.value_or(0));
}

// The name on the disc of `file`: --as, or the file's own name without its folder.
bool nameOnDisc(const ScriptOptions& options, const std::string& file, AmsdosName& name,
                std::string& message) {
    const std::string text = options.as ? *options.as : fs::path(file).filename().string();
    std::string reason;
    if (amsdosNameFromText(text, name, reason)) return true;
    message =
        formatText("%s : pas un nom Amsdos/no AMSDOS name (%s)\n", text.c_str(), reason.c_str());
    return false;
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
    std::string result;  // what is shown once the image is written (--load's checksum)
};

// Reads `file` and gives it the header that --load writes, with the disc's name
// and user area.
int withHeader(const ScriptOptions& options, const std::string& file, DiscFileToPut& put) {
    Bytes data;
    AmsdosHeader header{};
    int sum = 0;
    const int status = prepareLoad(options, file, headerName(put.name), data, header, sum);
    if (status != EXIT_DONE) return status;
    put.bytes.assign(header.begin(), header.end());
    put.bytes.insert(put.bytes.end(), data.begin(), data.end());
    put.padding = HEADER_FILE_PADDING;
    const std::string line = checksumLine(sum);
    put.result = options.files.size() > 1 ? amsdosNameText(put.name) + " : " + line : line;
    return EXIT_DONE;
}

// Reads `file` as it is: a CPC file keeps its header, any other file is padded as
// a text file.
int asItIs(const std::string& file, std::size_t limit, DiscFileToPut& put) {
    std::string message;
    if (!readFileStart(file, limit, put.bytes, message)) return fail(EXIT_FILE_FAILED, message);
    if (put.bytes.size() > limit) {
        return fail(
            EXIT_DISC_FULL,
            formatText("%s : trop grand pour le disque/too large for the disc\n", file.c_str()));
    }
    put.padding = startsWithHeader(put.bytes) ? HEADER_FILE_PADDING : TEXT_PADDING;
    return EXIT_DONE;
}

int putFiles(const ScriptOptions& options) {
    const std::string& imageName = *options.disc;
    ImageLock lock;
    Bytes image;
    int status = openImageForChange(imageName, true, lock, image);
    if (status != EXIT_DONE) return status;
    std::string message;
    std::vector<DiscFileToPut> files(options.files.size());
    for (std::size_t index = 0; index < files.size(); ++index) {
        if (!nameOnDisc(options, options.files[index], files[index].name, message)) {
            return fail(EXIT_WRONG_USAGE, message);
        }
    }
    for (std::size_t index = 0; index < files.size(); ++index) {
        status = options.job == ScriptJob::DiscLoad
                     ? withHeader(options, options.files[index], files[index])
                     : asItIs(options.files[index], image.size(), files[index]);
        if (status != EXIT_DONE) return status;
    }
    // Into the image in memory, one after the other: the image is written once,
    // when every file is in.
    for (std::size_t index = 0; index < files.size(); ++index) {
        std::string reason;
        const DiscOutcome outcome =
            putFile(image, userOf(options), files[index].name, files[index].bytes,
                    files[index].padding, options.force, reason);
        if (outcome == DiscOutcome::ReadOnly) {
            // The reason names the file already.
            return fail(statusOf(outcome), imageProblem(imageName, reason));
        }
        if (outcome != DiscOutcome::Done) {
            return fail(statusOf(outcome),
                        formatText("%s : %s : %s\n", imageName.c_str(),
                                   amsdosNameText(files[index].name).c_str(), reason.c_str()));
        }
    }
    status = writeImage(imageName, image);
    if (status != EXIT_DONE) return status;
    for (const DiscFileToPut& file : files) writeText(file.result);
    return EXIT_DONE;
}

// The name of a file to find on the disc, as the user gave it.
bool requestedName(const std::string& text, AmsdosName& name, std::string& message) {
    std::string reason;
    if (amsdosNameFromText(text, name, reason)) return true;
    message =
        formatText("%s : pas un nom Amsdos/no AMSDOS name (%s)\n", text.c_str(), reason.c_str());
    return false;
}

// Reads the image and its directory for a job that only reads.
int openImageForReading(const std::string& name, Bytes& image, DiscCatalogue& catalogue) {
    bool exists = false;
    const int status = readImage(name, false, image, exists);
    if (status != EXIT_DONE) return status;
    return readDirectory(name, image, false, catalogue);
}

// The file that `text` names in the user area of --user: the name as --cat shows
// it, stored lower case or escaped, or else an AMSDOS name in any case. Nullptr after
// a message, with the status, when it is none.
const DiscFile* lookUp(const ScriptOptions& options, const DiscCatalogue& catalogue,
                       const std::string& text, int& status) {
    const std::uint8_t user = userOf(options);
    const DiscFile* file = findShownName(catalogue, user, text);
    if (file != nullptr) return file;
    AmsdosName name{};
    std::string message;
    if (!requestedName(text, name, message)) {
        status = fail(EXIT_WRONG_USAGE, message);
        return nullptr;
    }
    file = findFile(catalogue, user, name);
    if (file == nullptr) {
        status = fail(EXIT_NOT_ON_DISC, imageProblem(*options.disc, notOnDiscReason(text, user)));
    }
    return file;
}

// The bytes of `file` as a PC file: a CPC file to its header's length, any other
// file as all of its records. A file whose own entries are damaged, or whose records
// cannot all be read, is refused in one line (status 5). A file read whole from a disc
// damaged elsewhere is taken, and the damage told once (`warned`).
int fileBytes(const std::string& imageName, const Bytes& image, const DiscCatalogue& catalogue,
              const DiscFile& file, bool& warned, Bytes& bytes) {
    if (!file.damage.empty()) {
        return fail(EXIT_NOT_A_DISC,
                    formatText("%s : fichier abîmé, non lu/damaged file, not read : %s\n",
                               imageName.c_str(), file.damage.front().c_str()));
    }
    std::string reason;
    Bytes records;
    if (!readFile(image, catalogue, file, records, reason)) {
        return fail(EXIT_NOT_A_DISC, formatText("%s : %s : %s\n", imageName.c_str(),
                                                amsdosNameText(file.name).c_str(), reason.c_str()));
    }
    const std::span<const std::uint8_t> kept = withoutRecordPadding(records);
    bytes.assign(kept.begin(), kept.end());
    if (!catalogue.damage.empty() && !warned) {
        report(damagedDisc(imageName, catalogue.damage.front() + " (--cat)"));
        warned = true;
    }
    return EXIT_DONE;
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

int getFile(const ScriptOptions& options) {
    Bytes image;
    DiscCatalogue catalogue;
    int status = openImageForReading(*options.disc, image, catalogue);
    if (status != EXIT_DONE) return status;
    const DiscFile* file = lookUp(options, catalogue, options.files.front(), status);
    if (file == nullptr) return status;
    Bytes bytes;
    bool warned = false;
    status = fileBytes(*options.disc, image, catalogue, *file, warned, bytes);
    if (status != EXIT_DONE) return status;
    const std::string output =
        options.files.size() > 1 ? options.files.back() : amsdosNameText(file->name);
    // A CPC name may hold a slash, which would name another folder here.
    if (options.files.size() == 1 && output.find_first_of("/\\") != std::string::npos) {
        return fail(EXIT_WRONG_USAGE,
                    formatText("%s : pas un nom de fichier ici, donnez-en un/no file name here, "
                               "give one (--get NAME FILE)\n",
                               output.c_str()));
    }
    // Replaced by the file, the image would lose every other file it holds.
    if (sameFile(output, *options.disc)) {
        return fail(
            EXIT_FILE_FAILED,
            formatText("%s : c'est l'image elle-même/it is the image itself\n", output.c_str()));
    }
    std::string message;
    if (!replaceFile(output, {bytes}, message)) return fail(EXIT_FILE_FAILED, message);
    return EXIT_DONE;
}

int showInfo(const ScriptOptions& options) {
    Bytes image;
    DiscCatalogue catalogue;
    int status = openImageForReading(*options.disc, image, catalogue);
    if (status != EXIT_DONE) return status;
    bool warned = false;
    for (std::size_t index = 0; index < options.files.size(); ++index) {
        const std::string& text = options.files[index];
        if (options.files.size() > 1) {
            writeText(
                formatText("%s==> %s <==\n", index == 0 ? "" : "\n", printableText(text).c_str()));
        }
        int result = EXIT_DONE;
        const DiscFile* file = lookUp(options, catalogue, text, result);
        Bytes bytes;
        if (file != nullptr) {
            result = fileBytes(*options.disc, image, catalogue, *file, warned, bytes);
        }
        if (result == EXIT_DONE) {
            AmsdosHeader header{};
            std::string message;
            result = discHeader(*options.disc + " : " + amsdosNameText(file->name), bytes, header,
                                message);
            if (result == EXIT_DONE) writeText(scriptedFieldLines(header));
            if (result != EXIT_DONE) report(message);
        }
        status = worseStatus(status, result);
    }
    return status;
}

int eraseFiles(const ScriptOptions& options) {
    const std::string& imageName = *options.disc;
    ImageLock lock;
    Bytes image;
    int status = openImageForChange(imageName, false, lock, image);
    if (status != EXIT_DONE) return status;
    for (const std::string& text : options.files) {
        // Looked up afresh: an earlier name of the call may have been this one.
        DiscCatalogue catalogue;
        status = readDirectory(imageName, image, true, catalogue);
        if (status != EXIT_DONE) return status;
        const DiscFile* file = lookUp(options, catalogue, text, status);
        if (file == nullptr) return status;
        std::string reason;
        const DiscOutcome outcome =
            eraseFile(image, userOf(options), file->name, options.force, reason);
        if (outcome != DiscOutcome::Done) {
            // The reason names the file.
            return fail(statusOf(outcome), imageProblem(imageName, reason));
        }
    }
    return writeImage(imageName, image);
}

int formatImage(const ScriptOptions& options) {
    const std::string& imageName = *options.disc;
    // Held before the look: two formats at once must not both find no image.
    ImageLock lock;
    const int status = holdImage(imageName, lock);
    if (status != EXIT_DONE) return status;
    std::error_code error;
    if (!options.force && fs::exists(fs::symlink_status(imageName, error))) {
        return fail(EXIT_FILE_FAILED,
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
    if (!startsWithHeader(bytes)) return {};
    AmsdosHeader header{};
    std::copy_n(bytes.begin(), HEADER_SIZE, header.begin());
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
std::string listingLine(const Bytes& image, const DiscCatalogue& catalogue, const DiscFile& file) {
    Bytes bytes;
    std::string reason;
    readFile(image, catalogue, file, bytes, reason);
    std::string line = formatText("%4u  %-12s  %10uK  %-4s", static_cast<unsigned>(file.user),
                                  amsdosNameText(file.name).c_str(),
                                  static_cast<unsigned>(fileSizeKb(file)), marks(file).c_str());
    line += headerColumns(bytes);
    line.erase(line.find_last_not_of(' ') + 1);
    return line + "\n";
}

int listFiles(const ScriptOptions& options) {
    Bytes image;
    DiscCatalogue catalogue;
    const int status = openImageForReading(*options.disc, image, catalogue);
    if (status != EXIT_DONE) return status;
    for (const std::string& damage : catalogue.damage) report(damagedDisc(*options.disc, damage));
    std::vector<const DiscFile*> files;
    for (const DiscFile& file : catalogue.files) files.push_back(&file);
    std::sort(files.begin(), files.end(), [](const DiscFile* left, const DiscFile* right) {
        return std::tie(left->name, left->user) < std::tie(right->name, right->user);
    });
    std::string text = files.empty() ? "" : std::string(LISTING_HEADINGS);
    for (const DiscFile* file : files) text += listingLine(image, catalogue, *file);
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
            return showInfo(options);
        case ScriptJob::DiscErase:
            return eraseFiles(options);
        case ScriptJob::DiscFormat:
            return formatImage(options);
        case ScriptJob::Convert:
        case ScriptJob::Info:
        case ScriptJob::Strip:
            break;
    }
    return EXIT_WRONG_USAGE;
}
