#include "app/jobs/disc_write.hpp"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/fault_text.hpp"
#include "app/jobs/basic_jobs.hpp"
#include "app/jobs/disc_common.hpp"
#include "app/jobs/image_file.hpp"
#include "app/jobs/inputs.hpp"
#include "app/jobs/loader_check.hpp"
#include "app/jobs/report.hpp"
#include "app/jobs/standard_files.hpp"
#include "basic/basic_program.hpp"
#include "console/console.hpp"
#include "console/text_format.hpp"
#include "disc/dsk_image.hpp"
#include "header/amsdos_header.hpp"
#include "header/header_text.hpp"
#include "system/file_query.hpp"

namespace fs = std::filesystem;

namespace {

// The padding of the last record of a file with a header: its bytes mean nothing.
constexpr std::uint8_t HEADER_FILE_PADDING = 0x00;

// One file to put: its bytes as they go on the disc and their last record's padding.
struct DiscFileToPut {
    const ScriptOptions* group = nullptr;  // the options it is put with
    AmsdosName name{};
    ByteBuffer bytes;
    std::uint8_t padding = TEXT_PADDING;
    std::vector<std::string> warnings;  // reported once the file is read (--load past &FFFF)
    std::string result;  // what is shown once the image is written (--load's checksum)
};

// The warning of a FILE put on the disc although it is empty, as a menu left before
// its confirmation leaves it.
std::string emptyFileWarning(const std::string& file) {
    return formatText("%s : attention, fichier vide/warning: empty file", file.c_str());
}

// Reads `file` and gives it the header that --load writes, with the disc's name
// and user area.
Check readFileWithNewHeader(const ScriptOptions& options, const std::string& file,
                            DiscFileToPut& put) {
    LoadedDosFile loaded;
    if (Check failure = loadDosFile(options, file, headerNameField(put.name), loaded))
        return failure;
    put.bytes.assign(loaded.header.begin(), loaded.header.end());
    put.bytes.insert(put.bytes.end(), loaded.data.begin(), loaded.data.end());
    put.padding = HEADER_FILE_PADDING;
    const std::string warning = loaded.data.empty() ? emptyFileWarning(file) : loaded.warning;
    if (!warning.empty()) put.warnings.push_back(warning);
    if (!options.quiet) put.result = checksumLine(loaded.sum);
    return std::nullopt;
}

// Reads `file` as it is, up to `limit` bytes: a CPC file keeps its header, any other
// file is padded as a text file.
Check readFileAsItIs(const std::string& file, std::size_t limit, DiscFileToPut& put) {
    if (Check failure = readInput(file, limit, put.bytes)) return failure;
    if (put.bytes.size() > limit) {
        return Failure{
            ExitStatus::DiscFull,
            formatText("%s : trop grand pour le disque/too large for the disc", file.c_str())};
    }
    const std::optional<AmsdosHeader> header = leadingHeader(put.bytes);
    put.padding = header ? HEADER_FILE_PADDING : TEXT_PADDING;
    const std::string warning = !header                  ? headerlessWarning(file, put.bytes, false)
                                : isBlankHeader(*header) ? blankHeaderWarning(file)
                                                         : headerWarning(file, *header);
    if (!warning.empty()) put.warnings.push_back(warning);
    if (put.bytes.empty()) put.warnings.push_back(emptyFileWarning(file));
    return std::nullopt;
}

// Reads the text `file` and gives its program the header of SAVE"NAME", with the
// disc's name.
Check readTextAsProgram(const ScriptOptions& options, const std::string& file, DiscFileToPut& put) {
    ByteBuffer program;
    if (Check failure = readBasicText(options, file, program, put.warnings)) return failure;
    put.bytes = savedBasicFile(program, headerNameField(put.name));
    put.padding = HEADER_FILE_PADDING;
    return std::nullopt;
}

// True when the two files take one entry on the disc: one name in one user area.
bool sameEntry(const DiscFileToPut& first, const DiscFileToPut& second) {
    return first.name == second.name && userOf(*first.group) == userOf(*second.group);
}

// True when file `index` is one named before it in its own group: it goes on the
// disc once.
bool namedBeforeInItsGroup(const std::vector<std::string>& paths,
                           const std::vector<DiscFileToPut>& files, std::size_t index) {
    for (std::size_t earlier = 0; earlier < index; ++earlier) {
        if (files[earlier].group == files[index].group && sameEntry(files[earlier], files[index]) &&
            sameFile(paths[earlier], paths[index])) {
            return true;
        }
    }
    return false;
}

// Two entries of one call that take one name on the disc: the later one would
// replace the earlier, which the call would still report as put. Status 2 when
// file `index` takes the name of another entry before it: another file, or the same
// file in another group (given other fields, or as a program and as a text).
Check checkNameNotTaken(const std::vector<std::string>& paths,
                        const std::vector<DiscFileToPut>& files, std::size_t index) {
    for (std::size_t earlier = 0; earlier < index; ++earlier) {
        if (!sameEntry(files[earlier], files[index])) continue;
        const std::string name = amsdosNameText(files[index].name);
        return Failure{
            ExitStatus::WrongUsage,
            formatText("%s : même nom sur le disque que/same name on the disc as %s (%s)",
                       paths[index].c_str(), paths[earlier].c_str(), name.c_str())};
    }
    return std::nullopt;
}

// Reads every FILE of the group `options` onto the end of `files` (and their names
// onto `paths`), each with its warning, as far as one that cannot be read.
Check readFilesToPut(const ScriptOptions& options, const AmsdosDisc& disc,
                     std::vector<std::string>& paths, std::vector<DiscFileToPut>& files) {
    const std::size_t start = files.size();
    files.resize(start + options.files.size());
    paths.insert(paths.end(), options.files.begin(), options.files.end());
    if (Check failure = standardInputOnce(paths)) return failure;
    for (std::size_t index = start; index < files.size(); ++index) {
        const std::string name = fs::path(paths[index]).filename().string();
        const std::string text = options.as                         ? *options.as
                                 : options.job == Job::DiscTokenise ? basicFileName(name)
                                                                    : name;
        files[index].group = &options;
        if (Check failure = nameForStandardInput(paths[index], options.as.has_value())) {
            return failure;
        }
        if (Check failure = nameFromText(text, files[index].name)) return failure;
    }
    for (std::size_t index = start; index < files.size();) {
        if (namedBeforeInItsGroup(paths, files, index)) {
            files.erase(files.begin() + static_cast<std::ptrdiff_t>(index));
            paths.erase(paths.begin() + static_cast<std::ptrdiff_t>(index));
            continue;
        }
        if (Check failure = checkNameNotTaken(paths, files, index)) return failure;
        const std::string& file = paths[index];
        Check failure = options.job == Job::DiscLoad
                            ? readFileWithNewHeader(options, file, files[index])
                        : options.job == Job::DiscTokenise
                            ? readTextAsProgram(options, file, files[index])
                            : readFileAsItIs(file, disc.image().size(), files[index]);
        if (failure) return failure;
        ++index;
    }
    return std::nullopt;
}

// Puts `files` into the disc in memory, one after the other, each with its group's
// user area and attributes.
Check putIntoDisc(const std::string& imageName, const std::vector<DiscFileToPut>& files,
                  AmsdosDisc& disc) {
    for (const DiscFileToPut& file : files) {
        const ScriptOptions& options = *file.group;
        const FileAttributes attributes{options.readOnly, options.system};
        DiscFault fault;
        const DiscOutcome outcome = disc.putFile(userOf(options), file.name, file.bytes,
                                                 file.padding, options.force, fault);
        if (outcome == DiscOutcome::ReadOnly) {
            // The reason names the file already.
            return Failure{statusOf(outcome), imageLine(imageName, discFaultText(fault))};
        }
        if (outcome != DiscOutcome::Done) {
            return Failure{
                statusOf(outcome),
                imageLine(imageName, amsdosNameText(file.name) + " : " + discFaultText(fault))};
        }
        // The file was just put: it is there, on a disc that may be written.
        if (attributes.readOnly || attributes.system) {
            disc.setAttributes(userOf(options), file.name, attributes, fault);
        }
    }
    return std::nullopt;
}

// The warnings of the files that each program of the call reads by name and that the
// disc, with every file of the call on it, does not hold (discLoaderWarnings).
std::vector<std::string> loaderWarnings(const std::vector<std::string>& paths,
                                        const std::vector<DiscFileToPut>& files,
                                        const AmsdosDisc& disc) {
    std::vector<std::string> warnings;
    for (std::size_t index = 0; index < files.size(); ++index) {
        const ScriptOptions& options = *files[index].group;
        if (options.job != Job::DiscTokenise) continue;
        const std::vector<std::string> found = discLoaderWarnings(
            paths[index], bytesPastHeader(files[index].bytes), disc.catalogue(), userOf(options));
        warnings.insert(warnings.end(), found.begin(), found.end());
    }
    return warnings;
}

}  // namespace

ExitStatus putOnDisc(const ScriptOptions& options) { return putGroupsOnDisc({&options, 1}); }

ExitStatus putGroupsOnDisc(std::span<const ScriptOptions> groups) {
    const ScriptOptions& options = groups.front();
    const std::string& imageName = *options.disc;
    ImageLock lock;
    AmsdosDisc disc;
    std::vector<std::string> paths;
    std::vector<DiscFileToPut> files;
    Check failure = options.fresh
                        ? openNewDisc(imageName, options.format.value_or(DiscFormat::Data),
                                      options.forceImage, lock, disc)
                        : openDiscForChange(imageName, true, options.forceImage, lock, disc);
    for (const ScriptOptions& group : groups) {
        if (!failure) failure = readFilesToPut(group, disc, paths, files);
    }
    // The warnings of the files read, before the failure of the one that could not be.
    for (const DiscFileToPut& file : files) {
        for (const std::string& warning : file.warnings) report(warning);
    }
    // The image is written once, when every file is in.
    if (!failure) failure = putIntoDisc(imageName, files, disc);
    if (!failure) reportAll(loaderWarnings(paths, files, disc));
    if (!failure) failure = writeWhole(imageName, {disc.image()});
    if (failure) return reportFailure(*failure);
    for (const DiscFileToPut& file : files) {
        if (file.result.empty()) continue;
        writeText(files.size() > 1 ? amsdosNameText(file.name) + " : " + file.result : file.result);
    }
    return ExitStatus::Done;
}

// A pattern that names a read-only file refuses the call without --force, as CP/M's
// ERA does, rather than leave it alone.
ExitStatus eraseOnDisc(const ScriptOptions& options) {
    const std::string& imageName = *options.disc;
    ImageLock lock;
    AmsdosDisc disc;
    if (Check failure = openDiscForChange(imageName, false, options.force, lock, disc)) {
        return reportFailure(*failure);
    }
    std::vector<const DiscFile*> files;
    for (const std::string& text : options.files) {
        // Looked up in the directory as the earlier names of the call left it.
        if (Check failure = filesNamed(options, disc.catalogue(), text, files)) {
            return reportFailure(*failure);
        }
        // Erasing one moves the others in the catalogue: they are erased by name.
        std::vector<AmsdosName> names;
        names.reserve(files.size());
        for (const DiscFile* file : files) names.push_back(file->name);
        for (const AmsdosName& name : names) {
            DiscFault fault;
            const DiscOutcome outcome = disc.eraseFile(userOf(options), name, options.force, fault);
            if (outcome != DiscOutcome::Done) {
                // The reason names the file.
                return reportFailure(
                    {statusOf(outcome), imageLine(imageName, discFaultText(fault))});
            }
        }
    }
    return reportIfFailed(writeWhole(imageName, {disc.image()}));
}

ExitStatus formatDisc(const ScriptOptions& options) {
    const std::string& imageName = *options.disc;
    // Held before the look: two formats at once must not both find no image.
    ImageLock lock;
    if (Check failure = holdImage(imageName, true, options.force, lock)) {
        return reportFailure(*failure);
    }
    // Empty, it is the one that the lock made, or as good as missing.
    std::error_code error;
    const bool empty = fs::file_size(imageName, error) == 0 && !error;
    if (!options.force && fileKind(imageName, false) != FileKind::Missing && !empty) {
        return reportFailure(
            {ExitStatus::FileFailed, imageLine(imageName, "existe déjà/already exists (--force)")});
    }
    return reportIfFailed(
        writeWhole(imageName, {formatDsk(options.format.value_or(DiscFormat::Data))}));
}
