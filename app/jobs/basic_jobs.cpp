/*
 * Turns BASIC text into a saved CPC program, and saved programs back into listings. tokeniseFile
 * settles the output name and the header's name, tokenises the text, then writes header and
 * program in one go. listFiles goes the other way: each file is read, its program is taken out of
 * the bytes and the lister makes text of it. The helpers pass a failure up as a Check, empty on
 * success, and the job that started them reports it and returns the exit status. No state outlives
 * a call.
 */
#include "app/jobs/basic_jobs.hpp"

#include <filesystem>

#include "app/fault_text.hpp"
#include "app/jobs/image_file.hpp"
#include "app/jobs/inputs.hpp"
#include "app/jobs/report.hpp"
#include "app/jobs/standard_files.hpp"
#include "basic/basic_lister.hpp"
#include "basic/basic_program.hpp"
#include "console/console.hpp"
#include "console/text_format.hpp"
#include "disc/amsdos_name.hpp"
#include "system/file_query.hpp"
#include "system/standard_streams.hpp"

namespace fs = std::filesystem;

namespace {

// The longest text read: 65535 lines of 255 characters and their line ends.
constexpr std::size_t MAX_TEXT_SIZE = std::size_t{65535} * 257;

// The name in the header of a saved program: AMSDOS's, upper case, 8 + 3 padded
// with spaces, in the form buildHeader's position rule splits. Status 2 for a name
// that AMSDOS cannot hold.
Check headerNameOf(const std::string& file, std::string& name) {
    AmsdosName amsdos{};
    NameFault fault;
    // Folders are dropped first: the AMSDOS name comes from the last component alone, while the
    // failure message shows the path as given.
    const std::string text = fs::path(file).filename().string();
    if (!amsdosNameFromText(text, amsdos, fault)) {
        return Failure{ExitStatus::WrongUsage,
                       formatText("%s : %s", file.c_str(), nameFaultReason(fault).c_str())};
    }
    name = headerNameField(amsdos);
    return std::nullopt;
}

// The listing of `program`, of the file `label`.
Check listingOfProgram(const ScriptOptions& options, const std::string& label,
                       std::span<const std::uint8_t> program, std::string& text) {
    ListFault fault;
    if (listProgram(program, text, fault, basicVersionOf(options))) return std::nullopt;
    return Failure{ExitStatus::HeaderMismatch,
                   formatText("%s : %s", label.c_str(), listFaultReason(fault).c_str())};
}

ExitStatus listFile(const ScriptOptions& options, const std::string& name) {
    std::vector<std::uint8_t> bytes;
    std::string text;
    // The limit leaves room for the header on top of the longest length, so a full-size program
    // with its header still fits.
    Check failure = readInput(name, HEADER_SIZE + HEADER_LENGTH_LIMIT, bytes);
    if (!failure) failure = basicListingOfFile(options, name, bytes, text);
    if (failure) return reportFailure(*failure);
    writeListing(text);
    return ExitStatus::Done;
}

}  // namespace

// Sends the listing unchanged to a file or a pipe, so that it can be tokenised again; a terminal
// gets each line through printableText. The text must end with a line end, since the loop stops at
// the last one.
void writeListing(const std::string& listing) {
    if (!standardOutputIsTerminal()) {
        writeText(listing);
        return;
    }
    std::string shown;
    std::size_t start = 0;
    // Lines are cut at '\n' so that the line ends stay out of printableText and are added back
    // afterwards. With "10 CLS\n20 END\n", the pieces start at 0 and 7; the search from 14 then
    // finds nothing and the loop ends.
    for (std::size_t end = listing.find('\n'); end != std::string::npos;
         start = end + 1, end = listing.find('\n', start)) {
        shown += printableText(std::string_view(listing).substr(start, end - start));
        shown += '\n';
    }
    writeText(shown);
}

// Replaces the last extension, or adds one where there is none: "games/demo.txt" gives
// "games/demo.BAS", and "demo" gives "demo.BAS". The folder is kept.
std::string basicFileName(const std::string& name) {
    return fs::path(name).replace_extension("BAS").string();
}

BasicVersion basicVersionOf(const ScriptOptions& options) {
    return options.basic.value_or(BasicVersion::Basic11);
}

// Tokenises the text of `file` into `program`. Warnings are added to the caller's list only after
// success; a refused text gives just its refusal.
Check readBasicText(const ScriptOptions& options, const std::string& file,
                    std::vector<std::uint8_t>& program, std::vector<std::string>& warnings) {
    std::vector<std::uint8_t> text;
    if (Check failure = readInput(file, MAX_TEXT_SIZE, text)) return failure;
    if (text.size() > MAX_TEXT_SIZE) {
        return Failure{ExitStatus::FileFailed, tooLong(file, MAX_TEXT_SIZE)};
    }
    BasicWarnings found;
    BasicMessage refusal;
    if (!tokeniseText(text, program, found, refusal, basicVersionOf(options))) {
        return Failure{ExitStatus::HeaderMismatch,
                       formatText("%s:%s", file.c_str(), describeMessage(refusal).c_str())};
    }
    for (const BasicMessage& warning : found.kept) {
        warnings.push_back(formatText("%s:%s", file.c_str(), describeMessage(warning).c_str()));
    }
    // `kept` holds only part of the warnings when there are many; the rest are a count, told in
    // one closing line.
    if (found.more != 0) {
        const auto more = static_cast<unsigned>(found.more);
        warnings.push_back(formatText("%s : et %u avertissements de plus/and %u more warnings",
                                      file.c_str(), more, more));
    }
    return std::nullopt;
}

std::string basic464Warning(const ScriptOptions& options, const std::string& label,
                            std::span<const std::uint8_t> program) {
    std::uint32_t line = 0;
    std::string word;
    // A version chosen in the options silences the warning, and the program is then not searched
    // at all.
    if (options.basic || !findBasic11Word(program, line, word)) return {};
    return formatText(
        "%s (ligne/line %u) : %s est un mot du BASIC 1.1 : un 464 s'arrête là (Syntax "
        "error)/%s is a BASIC 1.1 word: a 464 stops there (Syntax error)",
        label.c_str(), line, word.c_str(), word.c_str());
}

Check basicListingOfFile(const ScriptOptions& options, const std::string& label,
                         std::span<const std::uint8_t> bytes, std::string& text) {
    std::span<const std::uint8_t> program;
    ProgramFault fault;
    if (!programOfFile(bytes, program, fault)) {
        return Failure{ExitStatus::HeaderMismatch,
                       formatText("%s : %s", label.c_str(), programFaultReason(fault).c_str())};
    }
    return listingOfProgram(options, label, program, text);
}

// On tape the type comes apart from the bytes, so it is checked by itself and `program` goes to
// the lister as it is, with no header to take off.
Check basicListingOfTapeFile(const ScriptOptions& options, const std::string& label,
                             std::uint32_t fileType, std::span<const std::uint8_t> program,
                             std::string& text) {
    ProgramFault fault;
    if (!listableType(fileType, fault)) {
        return Failure{ExitStatus::HeaderMismatch,
                       formatText("%s : %s", label.c_str(), programFaultReason(fault).c_str())};
    }
    return listingOfProgram(options, label, program, text);
}

ExitStatus tokeniseFile(const ScriptOptions& options) {
    const std::string& textName = options.files.front();
    // Standard input alone has no name to make a CPC file's from: it goes to standard output.
    const bool madeUp = options.files.size() == 1 && !isStandardStream(textName);
    // A lone standard input is both front() and back() here, so the same name then stands for the
    // output.
    const std::string cpcName = madeUp ? basicFileName(textName) : options.files.back();
    if (madeUp) {
        if (Check failure = checkMadeUpName(cpcName, options.force)) {
            return reportFailure(*failure);
        }
    }
    std::string named;
    if (Check failure = fileNamingTheHeader(textName, cpcName, named)) {
        return reportFailure(*failure);
    }
    // Standard streams are left out of the comparison: the lone one has the same name on both
    // sides and would be refused.
    if (!isStandardStream(cpcName) && sameFile(textName, cpcName)) {
        return reportFailure({ExitStatus::WrongUsage,
                              formatText("%s : le fichier CPC serait le texte lui-même/the CPC "
                                         "file would be the text itself",
                                         cpcName.c_str())});
    }
    std::string headerName;
    std::vector<std::uint8_t> program;
    std::vector<std::string> warnings;
    // The header's name is checked before the text is read, so a bad name costs no work. Standard
    // output has no file name to offer, hence the BAS name made from `named`.
    Check failure =
        headerNameOf(isStandardStream(cpcName) ? basicFileName(named) : named, headerName);
    if (!failure) failure = readBasicText(options, textName, program, warnings);
    // Warnings are shown even if a later step fails; the target is checked after them and still
    // before anything is written.
    for (const std::string& warning : warnings) report(warning);
    if (!failure) failure = notSplit(cpcName, options.force);
    if (failure) return reportFailure(*failure);
    // A name made up replaces nothing, even what took it since the check.
    const Existing existing = madeUp && !options.force ? Existing::Keep : Existing::Replace;
    return reportIfFailed(writeWhole(cpcName, {savedBasicFile(program, headerName)}, existing));
}

ExitStatus listFiles(const ScriptOptions& options) {
    const std::vector<std::string>& files = options.files;
    if (Check failure = standardInputOnce(files)) return reportFailure(*failure);
    ExitStatus status = ExitStatus::Done;
    for (std::size_t index = 0; index < files.size(); ++index) {
        if (files.size() > 1) writeText(fileBanner(index, files[index]));
        // A file that fails does not stop the ones after it: its failure is reported at once and
        // the worst status is kept for the end.
        status = worseStatus(status, listFile(options, files[index]));
    }
    return status;
}
