#include "app/jobs/disc_read.hpp"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <tuple>
#include <utility>

#include "app/fault_text.hpp"
#include "app/jobs/basic_jobs.hpp"
#include "app/jobs/image_file.hpp"
#include "app/jobs/inputs.hpp"
#include "app/jobs/report.hpp"
#include "console/console.hpp"
#include "console/text_format.hpp"
#include "disc/dsk_image.hpp"
#include "header/amsdos_header.hpp"
#include "header/header_text.hpp"
#include "system/file_query.hpp"
#include "system/replace_file.hpp"

namespace fs = std::filesystem;

namespace {

// The bytes of `file` as a PC file: a CPC file to its header's length, any other
// file as all of its records. A file whose own entries are damaged, or whose records
// cannot all be read, is refused in one line (status 5).
Check fileBytes(const std::string& imageName, const AmsdosDisc& disc, const DiscFile& file,
                ByteBuffer& bytes) {
    if (!file.damage.empty()) {
        return Failure{ExitStatus::NotAnImage,
                       imageLine(imageName, "fichier abîmé, non lu/damaged file, not read : " +
                                                discDamageText(file.damage.front()))};
    }
    DiscFault fault;
    ByteBuffer records;
    if (!disc.readFile(file, records, fault)) {
        return Failure{
            ExitStatus::NotAnImage,
            imageLine(imageName, amsdosNameText(file.name) + " : " + discFaultText(fault))};
    }
    const std::span<const std::uint8_t> kept = withoutRecordPadding(records);
    bytes.assign(kept.begin(), kept.end());
    return std::nullopt;
}

// A file read whole from a disc damaged elsewhere is taken, and the damage told once
// in the call: the line that tells it, or none for a disc without damage.
std::optional<std::string> damageElsewhere(const std::string& imageName,
                                           const DiscCatalogue& catalogue) {
    if (!isDamaged(catalogue)) return std::nullopt;
    return damagedDisc(imageName, discDamageTexts(catalogue).front() + " (--cat)");
}

// What --get writes of `file`: its bytes as a PC file, or with --strip the bytes after
// its header, as --strip takes them from a PC file.
Check bytesToGet(const ScriptOptions& options, const AmsdosDisc& disc, const DiscFile& file,
                 ByteBuffer& bytes) {
    if (Check failure = fileBytes(*options.disc, disc, file, bytes)) return failure;
    if (!options.strip) return std::nullopt;
    const std::string name = imageLine(*options.disc, amsdosNameText(file.name));
    AmsdosHeader header{};
    if (Check failure = checkHeader(name, bytes, header)) return failure;
    std::span<const std::uint8_t> data;
    if (Check failure = bytesAfterHeader(name, bytes, data)) return failure;
    bytes = ByteBuffer(data.begin(), data.end());
    return std::nullopt;
}

// --get NAME [FILE]: one file, to FILE or under its own name here.
ExitStatus getOneFile(const ScriptOptions& options) {
    AmsdosDisc disc;
    if (Check failure = openDiscForReading(*options.disc, disc)) return reportFailure(*failure);
    std::vector<const DiscFile*> files;
    if (Check failure = filesNamed(options, disc.catalogue(), options.files.front(), files)) {
        return reportFailure(*failure);
    }
    ByteBuffer bytes;
    if (Check failure = bytesToGet(options, disc, *files.front(), bytes)) {
        return reportFailure(*failure);
    }
    if (const auto damage = damageElsewhere(*options.disc, disc.catalogue())) report(*damage);
    const bool named = options.files.size() > 1;
    const std::string output = named ? options.files.back() : amsdosNameText(files.front()->name);
    if (!named && !isFileNameHere(output)) {
        return reportFailure({ExitStatus::WrongUsage, noFileNameHere(output)});
    }
    return reportIfFailed(
        writeSparing(output, {bytes}, spareImage(*options.disc, ImageKind::Disc), options.force));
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

// The file `output` would replace: one written before in the call that is one file
// with it in a folder where names differ in case only.
Check notWrittenBefore(const std::string& output, const std::vector<std::string>& written,
                       const GetFolder& folder) {
    for (const std::string& earlier : written) {
        if (sameFolded(earlier, output) && folder.sameFile(earlier, output)) {
            return Failure{ExitStatus::FileFailed,
                           formatText("%s : même fichier que/same file as %s, déjà écrit/already "
                                      "written",
                                      output.c_str(), earlier.c_str())};
        }
    }
    return std::nullopt;
}

// Writes the files of `waiting` together, sets the failure of each that could not be
// written, adds the others to `written`, and empties `waiting`.
void writeWaiting(std::vector<FileToGet*>& waiting, std::vector<std::string>& written,
                  const GetFolder& folder) {
    const std::vector<std::string> lines = folder.write(waiting);
    for (std::size_t index = 0; index < waiting.size(); ++index) {
        if (lines[index].empty()) {
            written.push_back(waiting[index]->output);
        } else {
            waiting[index]->failure = Failure{ExitStatus::FileFailed, lines[index]};
        }
    }
    waiting.clear();
}

// What --get writes of `file` into `folder` (empty: here), under its name on the
// disc, or why it cannot.
FileToGet fileToGet(const ScriptOptions& options, const AmsdosDisc& disc, const DiscFile& file,
                    const std::string& folder) {
    FileToGet get;
    get.failure = bytesToGet(options, disc, file, get.bytes);
    if (get.failure) return get;
    const std::string name = amsdosNameText(file.name);
    if (!isFileNameHere(name)) {
        get.failure = Failure{
            ExitStatus::WrongUsage,
            imageLine(*options.disc, name + " : pas un nom de fichier ici/no file name here")};
        return get;
    }
    get.output = folder.empty() ? name : (fs::path(folder) / name).string();
    // The image is spared by the writer, and told as such.
    if (!sameFile(get.output, *options.disc)) get.failure = notSplit(get.output, options.force);
    return get;
}

// The folder of the file system, written by the batched writer, which never replaces
// the file `spared` (the image).
GetFolder folderOnDisc(const SparedFile& spared) {
    return {[&spared](std::span<const FileToGet* const> files) {
                std::vector<FileToReplace> replaced;
                replaced.reserve(files.size());
                for (const FileToGet* file : files) {
                    replaced.push_back({file->output, {file->bytes}});
                }
                std::vector<std::string> lines;
                for (const WriteFault& fault : replaceFiles(replaced, spared)) {
                    lines.push_back(fault.kind == WriteFaultKind::None
                                        ? std::string()
                                        : writeFaultLine(fault, spared));
                }
                return lines;
            },
            [](const std::string& first, const std::string& second) {
                return sameFile(first, second);
            }};
}

// --get with several NAMEs, a pattern or --to: every file named, into the folder.
// A file that cannot be taken is reported and the others still come out.
ExitStatus getFilesIntoFolder(const ScriptOptions& options) {
    const std::string folder = options.to.value_or("");
    if (!folder.empty()) {
        if (Check failure = checkFolderTo(folder)) return reportFailure(*failure);
    }
    AmsdosDisc disc;
    if (Check failure = openDiscForReading(*options.disc, disc)) return reportFailure(*failure);
    // Each file once, in the order named; a NAME that names none is told and skipped.
    ExitStatus status = ExitStatus::Done;
    std::vector<const DiscFile*> wanted;
    std::vector<const DiscFile*> named;
    for (const std::string& text : options.files) {
        if (Check failure = filesNamed(options, disc.catalogue(), text, named)) {
            status = worseStatus(status, reportFailure(*failure));
        }
        for (const DiscFile* file : named) {
            if (std::find(wanted.begin(), wanted.end(), file) == wanted.end()) {
                wanted.push_back(file);
            }
        }
    }
    const auto damage = damageElsewhere(*options.disc, disc.catalogue());
    if (damage && !wanted.empty()) report(*damage);
    std::vector<FileToGet> files;
    files.reserve(wanted.size());
    for (const DiscFile* file : wanted) files.push_back(fileToGet(options, disc, *file, folder));
    const SparedFile image = spareImage(*options.disc, ImageKind::Disc);
    writeIntoFolder(files, folderOnDisc(image));
    for (const FileToGet& file : files) {
        if (file.failure) status = worseStatus(status, reportFailure(*file.failure));
    }
    return status;
}

// "R" for a read-only file, "S" for a system file (hidden from CAT).
std::string attributeMarks(const DiscFile& file) {
    return std::string(file.readOnly ? "R" : "-") + (file.system ? "S" : "-");
}

// The bytes of `file` for the listing's header columns. A file that cannot be read
// whole shows none; --cat reports the damage.
ByteBuffer listedBytes(const AmsdosDisc& disc, const DiscFile& file) {
    ByteBuffer bytes;
    DiscFault fault;
    disc.readFile(file, bytes, fault);
    return bytes;
}

// The columns of the listing that a file's valid header fills: load and execution
// addresses, length and type, aligned under LISTING_HEADINGS.
std::string headerColumns(const ByteBuffer& bytes) {
    const std::optional<AmsdosHeader> header = leadingHeader(bytes);
    if (!header) return {};
    const AmsdosHeaderFields fields = decodeHeader(*header);
    const std::string load = formatText("&%X", fields.loadAddress);
    const std::string exec = formatText("&%X", fields.execAddress);
    return formatText("  %11s  %10s  %15u  %s", load.c_str(), exec.c_str(),
                      headerFileLength(*header),
                      std::string(fileTypeLabel(fields.fileType)).c_str());
}

constexpr std::string_view LISTING_HEADINGS =
    "User  Nom/Name      Taille/Size  Attr  Charg./Load  Exéc./Exec  Longueur/Length  Type\n";

// One line of the listing: user area, name, size in KB as CAT gives it, marks,
// then the header's columns when the file has a valid header.
std::string listingLine(const AmsdosDisc& disc, const DiscFile& file) {
    std::string line = formatText("%4u  %-12s  %10uK  %-4s", static_cast<unsigned>(file.user),
                                  amsdosNameText(file.name).c_str(),
                                  static_cast<unsigned>(fileSizeKb(disc.catalogue(), file)),
                                  attributeMarks(file).c_str());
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
    std::string line = formatText(
        "%u\t%s\t%u\t%s", static_cast<unsigned>(file.user), amsdosNameText(file.name).c_str(),
        static_cast<unsigned>(fileSizeKb(disc.catalogue(), file) * DISC_KB), attributes);
    const std::optional<AmsdosHeader> header = leadingHeader(listedBytes(disc, file));
    if (!header) return line + "\t\t\t\t\n";
    const AmsdosHeaderFields fields = decodeHeader(*header);
    return line + formatText("\t%04X\t%04X\t%u\t%u\n", fields.loadAddress, fields.execAddress,
                             headerFileLength(*header), fields.fileType);
}

// Shows each file that the NAMEs of the call name, with `show` (given the file's
// label and bytes), each after a banner when there may be several; the damage of
// the disc elsewhere is told once. Returns the worst status met.
ExitStatus showNamedFiles(const ScriptOptions& options,
                          const std::function<Check(const std::string&, const ByteBuffer&)>& show) {
    AmsdosDisc disc;
    if (Check failure = openDiscForReading(*options.disc, disc)) return reportFailure(*failure);
    ExitStatus status = ExitStatus::Done;
    const bool banners = options.files.size() > 1 ||
                         std::any_of(options.files.begin(), options.files.end(),
                                     [](const std::string& text) { return holdsWildcard(text); });
    std::size_t shown = 0;
    std::optional<std::string> damage = damageElsewhere(*options.disc, disc.catalogue());
    std::vector<const DiscFile*> files;
    for (const std::string& text : options.files) {
        if (Check failure = filesNamed(options, disc.catalogue(), text, files)) {
            if (banners) writeText(fileBanner(shown++, text));
            status = worseStatus(status, reportFailure(*failure));
            continue;
        }
        for (const DiscFile* file : files) {
            if (banners) writeText(fileBanner(shown++, amsdosNameText(file->name)));
            ByteBuffer bytes;
            Check failure = fileBytes(*options.disc, disc, *file, bytes);
            // Told once, after the first file that could be read.
            if (!failure && damage) report(*std::exchange(damage, std::nullopt));
            if (!failure)
                failure = show(imageLine(*options.disc, amsdosNameText(file->name)), bytes);
            if (failure) status = worseStatus(status, reportFailure(*failure));
        }
    }
    return status;
}

}  // namespace

void writeIntoFolder(std::vector<FileToGet>& files, const GetFolder& folder) {
    std::vector<std::string> written;
    std::vector<FileToGet*> waiting;
    for (FileToGet& file : files) {
        if (file.failure) continue;
        const bool waitsForOthers = std::any_of(
            waiting.begin(), waiting.end(),
            [&](const FileToGet* other) { return sameFolded(other->output, file.output); });
        if (waitsForOthers) writeWaiting(waiting, written, folder);
        file.failure = notWrittenBefore(file.output, written, folder);
        if (!file.failure) waiting.push_back(&file);
    }
    writeWaiting(waiting, written, folder);
}

ExitStatus listDisc(const ScriptOptions& options) {
    AmsdosDisc disc;
    if (Check failure = openDiscForReading(*options.disc, disc)) return reportFailure(*failure);
    const DiscCatalogue& catalogue = disc.catalogue();
    const DiscGeometry& geometry = geometryOf(catalogue.layout.format);
    for (const std::string& damage : discDamageTexts(catalogue)) {
        report(damagedDisc(*options.disc, damage));
    }
    std::vector<const DiscFile*> files;
    for (const DiscFile& file : catalogue.files) files.push_back(&file);
    std::sort(files.begin(), files.end(), [](const DiscFile* left, const DiscFile* right) {
        return std::tie(left->name, left->user) < std::tie(right->name, right->user);
    });
    std::string text;
    if (options.cat == Listing::Tsv) {
        text = TSV_HEADINGS;
        for (const DiscFile* file : files) text += tsvLine(disc, *file);
        text += formatText(
            "# free\t%u\t%u\t%s\n", static_cast<unsigned>(freeKb(catalogue) * DISC_KB),
            static_cast<unsigned>(catalogue.freeEntries), std::string(geometry.word).c_str());
    } else {
        if (!files.empty()) text = LISTING_HEADINGS;
        for (const DiscFile* file : files) text += listingLine(disc, *file);
        text += formatText("%uK libres/free, format %s\n", static_cast<unsigned>(freeKb(catalogue)),
                           std::string(geometry.name).c_str());
    }
    writeText(text);
    return isDamaged(catalogue) ? ExitStatus::NotAnImage : ExitStatus::Done;
}

ExitStatus getFromDisc(const ScriptOptions& options) {
    const bool anyPattern =
        std::any_of(options.files.begin(), options.files.end(),
                    [](const std::string& text) { return holdsWildcard(text); });
    if (options.to || anyPattern || options.files.size() > 2) return getFilesIntoFolder(options);
    return getOneFile(options);
}

// Each file named, headed by its name on the disc when the call may show more than
// one.
ExitStatus showDiscHeaders(const ScriptOptions& options) {
    return showNamedFiles(options, [](const std::string& label, const ByteBuffer& bytes) -> Check {
        AmsdosHeader header{};
        if (Check failure = checkHeader(label, bytes, header)) return failure;
        const std::string warning = headerWarning(label, header);
        if (!warning.empty()) report(warning);
        writeText(headerInfoLines(header));
        return std::nullopt;
    });
}

ExitStatus listDiscPrograms(const ScriptOptions& options) {
    return showNamedFiles(options,
                          [&options](const std::string& label, const ByteBuffer& bytes) -> Check {
                              std::string text;
                              if (Check failure = basicListingOfFile(options, label, bytes, text))
                                  return failure;
                              writeListing(text);
                              return std::nullopt;
                          });
}
