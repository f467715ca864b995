#include "app/jobs/disc_jobs.hpp"

#include <algorithm>
#include <filesystem>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "app/files.hpp"
#include "app/jobs/failure.hpp"
#include "app/jobs/inputs.hpp"
#include "app/jobs/report.hpp"
#include "console/console.hpp"
#include "console/text_format.hpp"
#include "disc/amsdos_disc.hpp"
#include "disc/dsk_image.hpp"
#include "header/amsdos_header.hpp"
#include "header/header_text.hpp"
#include "system/image_lock.hpp"
#include "system/replace_file.hpp"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// An extended image of 40 tracks is under 200 KB; anything far larger is no disc.
constexpr std::size_t MAX_IMAGE_SIZE = 1024 * 1024;
constexpr std::size_t KB = 1024;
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

// The warning of a FILE put on the disc although it is empty, as a menu left before
// its confirmation leaves it.
std::string emptyFileWarning(const std::string& file) {
    return formatText("%s : attention, fichier vide/warning: empty file\n", file.c_str());
}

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
    put.warning = loaded.data.empty() ? emptyFileWarning(file) : loaded.warning;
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
    if (put.bytes.empty()) put.warning = emptyFileWarning(file);
    return EXIT_DONE;
}

// Two FILEs of one call that take one name on the disc: the later one would replace
// the earlier, which the call would still report as put. EXIT_WRONG_USAGE with the
// message when file `index` takes the name of another file before it; the same file
// named twice goes on the disc once as it is.
int checkNameNotTaken(const std::vector<std::string>& paths,
                      const std::vector<DiscFileToPut>& files, std::size_t index,
                      std::string& message) {
    for (std::size_t earlier = 0; earlier < index; ++earlier) {
        if (files[earlier].name != files[index].name) continue;
        if (sameFile(paths[earlier], paths[index])) continue;
        const std::string name = amsdosNameText(files[index].name);
        message = formatText("%s : même nom sur le disque que/same name on the disc as %s (%s)\n",
                             paths[index].c_str(), paths[earlier].c_str(), name.c_str());
        return EXIT_WRONG_USAGE;
    }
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
    const FileAttributes attributes{options.readOnly, options.system};
    std::vector<DiscFileToPut> files(options.files.size());
    for (std::size_t index = 0; index < files.size(); ++index) {
        const std::string& file = options.files[index];
        const std::string text = options.as ? *options.as : fs::path(file).filename().string();
        status = nameFromText(text, files[index].name, message);
        if (status != EXIT_DONE) return reportFailure(status, message);
    }
    for (std::size_t index = 0; index < files.size(); ++index) {
        status = checkNameNotTaken(options.files, files, index, message);
        if (status != EXIT_DONE) return reportFailure(status, message);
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
        // The file was just put: it is there, on a disc that may be written.
        if (attributes.readOnly || attributes.system) {
            disc.setAttributes(userOf(options), file.name, attributes, reason);
        }
    }
    status = writeImage(imageName, disc.image());
    if (status != EXIT_DONE) return status;
    for (const DiscFileToPut& file : files) writeText(file.result);
    return EXIT_DONE;
}

// The files that `text` names in the user area of --user: the name as --cat shows
// it, stored lower case or escaped; else, for a pattern, every file it matches; else
// the file of that AMSDOS name in any case. EXIT_DONE with `files` set, or the status
// with the message: no name nor pattern (2), or no such file (6).
int filesNamed(const ScriptOptions& options, const DiscCatalogue& catalogue,
               const std::string& text, std::vector<const DiscFile*>& files, std::string& message) {
    const std::uint8_t user = userOf(options);
    files.clear();
    if (const DiscFile* shown = findShownName(catalogue, user, text)) {
        files.push_back(shown);
        return EXIT_DONE;
    }
    if (holdsWildcard(text)) {
        NamePattern pattern;
        std::string reason;
        if (!readNamePattern(text, pattern, reason)) {
            message = formatText("%s : pas un modèle de nom/no name pattern (%s)\n", text.c_str(),
                                 reason.c_str());
            return EXIT_WRONG_USAGE;
        }
        files = findMatching(catalogue, user, pattern);
    } else {
        AmsdosName name{};
        const int status = nameFromText(text, name, message);
        if (status != EXIT_DONE) return status;
        if (const DiscFile* file = findFile(catalogue, user, name)) files.push_back(file);
    }
    if (!files.empty()) return EXIT_DONE;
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

// A file read whole from a disc damaged elsewhere is taken, and the damage reported
// once in the call (`reported`).
void reportDamageOnce(const std::string& imageName, const DiscCatalogue& catalogue,
                      bool& reported) {
    if (catalogue.damage.empty() || reported) return;
    report(damagedDisc(imageName, catalogue.damage.front() + " (--cat)"));
    reported = true;
}

// The header of a file of the disc by the listing's rule (startsWithHeader), so that
// --info and --get --strip take a header from every file --cat shows one for, and
// from no other.
int discHeader(const std::string& name, const Bytes& bytes, AmsdosHeader& header,
               std::string& message) {
    const int status = checkHeader(name, bytes, header, message);
    if (status != EXIT_DONE || startsWithHeader(bytes)) return status;
    message = formatText("%s : pas de header Amsdos valide/no valid AMSDOS header\n", name.c_str());
    return EXIT_HEADER_MISMATCH;
}

// What --get writes of `file`: its bytes as a PC file, or with --strip the bytes after
// its header, as --strip takes them from a PC file.
int bytesToGet(const ScriptOptions& options, const AmsdosDisc& disc, const DiscFile& file,
               Bytes& bytes, std::string& message) {
    int status = fileBytes(*options.disc, disc, file, bytes, message);
    if (status != EXIT_DONE || !options.strip) return status;
    const std::string name = *options.disc + " : " + amsdosNameText(file.name);
    AmsdosHeader header{};
    status = discHeader(name, bytes, header, message);
    if (status != EXIT_DONE) return status;
    std::span<const std::uint8_t> data;
    status = bytesAfterHeader(name, bytes, data, message);
    if (status != EXIT_DONE) return status;
    bytes = Bytes(data.begin(), data.end());
    return EXIT_DONE;
}

// The file `output` may take what --get writes: it is not the image.
int checkOutput(const std::string& output, const std::string& imageName, std::string& message) {
    // Replaced by the file, the image would lose every other file it holds.
    if (!sameFile(output, imageName)) return EXIT_DONE;
    message = formatText("%s : c'est l'image elle-même/it is the image itself\n", output.c_str());
    return EXIT_FILE_FAILED;
}

// True when the name on the disc of `file` can be a file name here: a CPC name may
// hold a slash, which would name another folder.
bool isFileNameHere(const DiscFile& file) {
    return amsdosNameText(file.name).find_first_of("/\\") == std::string::npos;
}

// --get NAME [FILE]: one file, to FILE or under its own name here.
int getOneFile(const ScriptOptions& options) {
    AmsdosDisc disc;
    std::string message;
    int status = openDiscForReading(*options.disc, disc, message);
    if (status != EXIT_DONE) return reportFailure(status, message);
    std::vector<const DiscFile*> files;
    status = filesNamed(options, disc.catalogue(), options.files.front(), files, message);
    if (status != EXIT_DONE) return reportFailure(status, message);
    Bytes bytes;
    status = bytesToGet(options, disc, *files.front(), bytes, message);
    if (status != EXIT_DONE) return reportFailure(status, message);
    bool reported = false;
    reportDamageOnce(*options.disc, disc.catalogue(), reported);
    const bool named = options.files.size() > 1;
    const std::string output = named ? options.files.back() : amsdosNameText(files.front()->name);
    if (!named && !isFileNameHere(*files.front())) {
        return reportFailure(EXIT_WRONG_USAGE,
                             formatText("%s : pas un nom de fichier ici, donnez-en un/no file name "
                                        "here, give one (--get NAME FILE)\n",
                                        output.c_str()));
    }
    status = checkOutput(output, *options.disc, message);
    if (status != EXIT_DONE) return reportFailure(status, message);
    if (!replaceFile(output, {bytes}, message)) return reportFailure(EXIT_FILE_FAILED, message);
    return EXIT_DONE;
}

// True when `output` and `other` would be one file in a folder where names differ
// in case only.
bool sameFolded(const std::string& output, const std::string& other) {
    if (output.size() != other.size()) return false;
    for (std::size_t at = 0; at < output.size(); ++at) {
        if (upperCaseAscii(output[at]) != upperCaseAscii(other[at])) return false;
    }
    return true;
}

// A folder where names differ in case only (Windows, macOS) takes two such files
// for one: the second would replace the first. EXIT_FILE_FAILED with the message
// when `output` is one written before in the call.
int checkNotWrittenBefore(const std::string& output, const std::vector<std::string>& written,
                          std::string& message) {
    for (const std::string& earlier : written) {
        if (sameFolded(earlier, output) && sameFile(earlier, output)) {
            message =
                formatText("%s : même fichier que/same file as %s, déjà écrit/already written\n",
                           output.c_str(), earlier.c_str());
            return EXIT_FILE_FAILED;
        }
    }
    return EXIT_DONE;
}

// One file that --get takes into a folder: its name there and its bytes, or why
// it cannot be written (`status` and its message line).
struct Outgoing {
    std::string output;
    Bytes bytes;
    int status = EXIT_DONE;
    std::string message;
};

// What --get writes of `file` into `folder` (empty: here), under its name on the
// disc, or why it cannot.
Outgoing outgoingFile(const ScriptOptions& options, const AmsdosDisc& disc, const DiscFile& file,
                      const std::string& folder) {
    Outgoing outgoing;
    outgoing.status = bytesToGet(options, disc, file, outgoing.bytes, outgoing.message);
    if (outgoing.status != EXIT_DONE) return outgoing;
    const std::string name = amsdosNameText(file.name);
    if (!isFileNameHere(file)) {
        outgoing.status = EXIT_WRONG_USAGE;
        outgoing.message =
            imageProblem(*options.disc, name + " : pas un nom de fichier ici/no file name here");
        return outgoing;
    }
    outgoing.output = folder.empty() ? name : (fs::path(folder) / name).string();
    outgoing.status = checkOutput(outgoing.output, *options.disc, outgoing.message);
    return outgoing;
}

// Writes the files of `outgoing` that may be written, flushed to the disc
// together, then reports each failure in their order, and empties `outgoing`.
// Those written join `written`. Returns the worst status met.
int writeOutgoing(std::vector<Outgoing>& outgoing, std::vector<std::string>& written) {
    std::vector<FileToReplace> files;
    std::vector<Outgoing*> writing;
    for (Outgoing& file : outgoing) {
        if (file.status != EXIT_DONE) continue;
        files.push_back({file.output, {file.bytes}});
        writing.push_back(&file);
    }
    const std::vector<std::string> messages = replaceFiles(files);
    for (std::size_t index = 0; index < writing.size(); ++index) {
        if (messages[index].empty()) {
            written.push_back(writing[index]->output);
        } else {
            writing[index]->status = EXIT_FILE_FAILED;
            writing[index]->message = messages[index];
        }
    }
    int status = EXIT_DONE;
    for (const Outgoing& file : outgoing) {
        if (file.status != EXIT_DONE) {
            status = worseStatus(status, reportFailure(file.status, file.message));
        }
    }
    outgoing.clear();
    return status;
}

// --get with several NAMEs, a pattern or --to: every file named, into the folder.
// A file that cannot be taken is reported and the others still come out.
int getFilesIntoFolder(const ScriptOptions& options) {
    const std::string folder = options.to.value_or("");
    if (!folder.empty() && fileKind(folder, true) != FileKind::Directory) {
        return reportFailure(
            EXIT_FILE_FAILED,
            formatText("%s : pas un dossier/not a folder (--to)\n", folder.c_str()));
    }
    AmsdosDisc disc;
    std::string message;
    const int opened = openDiscForReading(*options.disc, disc, message);
    if (opened != EXIT_DONE) return reportFailure(opened, message);
    // Each file once, in the order named; a NAME that names none is told and skipped.
    int status = EXIT_DONE;
    std::vector<const DiscFile*> wanted;
    std::vector<const DiscFile*> named;
    for (const std::string& text : options.files) {
        const int found = filesNamed(options, disc.catalogue(), text, named, message);
        if (found != EXIT_DONE) status = worseStatus(status, reportFailure(found, message));
        for (const DiscFile* file : named) {
            if (std::find(wanted.begin(), wanted.end(), file) == wanted.end()) {
                wanted.push_back(file);
            }
        }
    }
    bool reported = false;
    if (!wanted.empty()) reportDamageOnce(*options.disc, disc.catalogue(), reported);
    // The files go out together; only one whose name, in a folder where names
    // differ in case only, may be one of those waiting, waits for them to be
    // written, so that it is checked against them.
    std::vector<std::string> written;
    std::vector<Outgoing> outgoing;
    for (const DiscFile* file : wanted) {
        Outgoing next = outgoingFile(options, disc, *file, folder);
        if (next.status == EXIT_DONE) {
            const bool waitsForOthers =
                std::any_of(outgoing.begin(), outgoing.end(), [&](const Outgoing& waiting) {
                    return waiting.status == EXIT_DONE && sameFolded(waiting.output, next.output);
                });
            if (waitsForOthers) status = worseStatus(status, writeOutgoing(outgoing, written));
            next.status = checkNotWrittenBefore(next.output, written, next.message);
        }
        outgoing.push_back(std::move(next));
    }
    return worseStatus(status, writeOutgoing(outgoing, written));
}

int getFiles(const ScriptOptions& options) {
    const bool anyPattern =
        std::any_of(options.files.begin(), options.files.end(),
                    [](const std::string& text) { return holdsWildcard(text); });
    if (options.to || anyPattern || options.files.size() > 2) return getFilesIntoFolder(options);
    return getOneFile(options);
}

// Shows the header fields of `file` of `disc`, or says why not.
int showDiscFileHeader(const ScriptOptions& options, const AmsdosDisc& disc, const DiscFile& file,
                       bool& damageReported) {
    Bytes bytes;
    std::string message;
    int status = fileBytes(*options.disc, disc, file, bytes, message);
    if (status != EXIT_DONE) return reportFailure(status, message);
    reportDamageOnce(*options.disc, disc.catalogue(), damageReported);
    AmsdosHeader header{};
    status = discHeader(*options.disc + " : " + amsdosNameText(file.name), bytes, header, message);
    if (status != EXIT_DONE) return reportFailure(status, message);
    writeText(scriptedFieldLines(header));
    return EXIT_DONE;
}

// --info: each file named, headed by its name on the disc when the call may show more
// than one.
int showDiscFileHeaders(const ScriptOptions& options) {
    AmsdosDisc disc;
    std::string message;
    int status = openDiscForReading(*options.disc, disc, message);
    if (status != EXIT_DONE) return reportFailure(status, message);
    const bool banners = options.files.size() > 1 ||
                         std::any_of(options.files.begin(), options.files.end(),
                                     [](const std::string& text) { return holdsWildcard(text); });
    std::size_t shown = 0;
    bool damageReported = false;
    std::vector<const DiscFile*> files;
    for (const std::string& text : options.files) {
        const int named = filesNamed(options, disc.catalogue(), text, files, message);
        if (named != EXIT_DONE) {
            if (banners) writeText(fileBanner(shown++, text));
            status = worseStatus(status, reportFailure(named, message));
            continue;
        }
        for (const DiscFile* file : files) {
            if (banners) writeText(fileBanner(shown++, amsdosNameText(file->name)));
            status = worseStatus(status, showDiscFileHeader(options, disc, *file, damageReported));
        }
    }
    return status;
}

// --erase: every file named, or none. A pattern that names a read-only file refuses
// the call without --force, as CP/M's ERA does, rather than leave it alone.
int eraseFiles(const ScriptOptions& options) {
    const std::string& imageName = *options.disc;
    ImageLock lock;
    AmsdosDisc disc;
    std::string message;
    int status = openDiscForChange(imageName, false, lock, disc, message);
    if (status != EXIT_DONE) return reportFailure(status, message);
    std::vector<const DiscFile*> files;
    for (const std::string& text : options.files) {
        // Looked up in the directory as the earlier names of the call left it.
        status = filesNamed(options, disc.catalogue(), text, files, message);
        if (status != EXIT_DONE) return reportFailure(status, message);
        // Erasing one moves the others in the catalogue: they are erased by name.
        std::vector<AmsdosName> names;
        for (const DiscFile* file : files) names.push_back(file->name);
        for (const AmsdosName& name : names) {
            std::string reason;
            const DiscOutcome outcome =
                disc.eraseFile(userOf(options), name, options.force, reason);
            if (outcome != DiscOutcome::Done) {
                // The reason names the file.
                return reportFailure(statusOf(outcome), imageProblem(imageName, reason));
            }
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

// The fields of a file's valid header that the listings show, or false.
bool listedHeader(const Bytes& bytes, AmsdosHeader& header) {
    return headerAtStart(bytes, header) && looksLikeAmsdosHeader(header);
}

// The columns of the listing that a file's valid header fills: load and execution
// addresses, length and type, aligned under LISTING_HEADINGS.
std::string headerColumns(const Bytes& bytes) {
    AmsdosHeader header{};
    if (!listedHeader(bytes, header)) return {};
    const AmsdosHeaderFields fields = decodeHeader(header);
    const std::string load = formatText("&%X", fields.loadAddress);
    const std::string exec = formatText("&%X", fields.execAddress);
    return formatText("  %11s  %10s  %15u  %s", load.c_str(), exec.c_str(),
                      headerFileLength(header),
                      std::string(fileTypeLabel(fields.fileType)).c_str());
}

constexpr std::string_view LISTING_HEADINGS =
    "User  Nom/Name      Taille/Size  Attr  Charg./Load  Exéc./Exec  Longueur/Length  Type\n";

// The bytes of `file` for the listing's header columns. A file that cannot be read
// whole shows none; --cat reports the damage.
Bytes listedBytes(const AmsdosDisc& disc, const DiscFile& file) {
    Bytes bytes;
    std::string reason;
    disc.readFile(file, bytes, reason);
    return bytes;
}

// One line of the listing: user area, name, size in KB as CAT gives it, marks,
// then the header's columns when the file has a valid header.
std::string listingLine(const AmsdosDisc& disc, const DiscFile& file) {
    std::string line = formatText("%4u  %-12s  %10uK  %-4s", static_cast<unsigned>(file.user),
                                  amsdosNameText(file.name).c_str(),
                                  static_cast<unsigned>(fileSizeKb(file)), marks(file).c_str());
    line += headerColumns(listedBytes(disc, file));
    line.erase(line.find_last_not_of(' ') + 1);
    return line + "\n";
}

constexpr std::string_view TSV_HEADINGS =
    "user\tname\tsize\tattributes\tload\texec\tlength\ttype\n";

// One line of --cat=tsv: user area, name as --get takes it, the bytes its blocks take,
// attributes, then load, exec, length and type from a valid header, or empty fields.
std::string tsvLine(const AmsdosDisc& disc, const DiscFile& file) {
    const char* attributes = file.readOnly ? (file.system ? "RS" : "R") : (file.system ? "S" : "-");
    std::string line = formatText("%u\t%s\t%u\t%s", static_cast<unsigned>(file.user),
                                  amsdosNameText(file.name).c_str(),
                                  static_cast<unsigned>(fileSizeKb(file) * KB), attributes);
    AmsdosHeader header{};
    if (!listedHeader(listedBytes(disc, file), header)) return line + "\t\t\t\t\n";
    const AmsdosHeaderFields fields = decodeHeader(header);
    return line + formatText("\t%04X\t%04X\t%u\t%u\n", fields.loadAddress, fields.execAddress,
                             headerFileLength(header), fields.fileType);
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
    std::string text;
    if (options.cat == "tsv") {
        text = TSV_HEADINGS;
        for (const DiscFile* file : files) text += tsvLine(disc, *file);
        text += formatText("# free\t%u\t%u\n", static_cast<unsigned>(catalogue.freeBlocks * KB),
                           static_cast<unsigned>(catalogue.freeEntries));
    } else {
        if (!files.empty()) text = LISTING_HEADINGS;
        for (const DiscFile* file : files) text += listingLine(disc, *file);
        text += formatText("%uK libres/free\n", static_cast<unsigned>(catalogue.freeBlocks));
    }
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
            return getFiles(options);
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
