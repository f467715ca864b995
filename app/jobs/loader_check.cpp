#include "app/jobs/loader_check.hpp"

#include <algorithm>
#include <string_view>

#include "app/fault_text.hpp"
#include "basic/basic_lister.hpp"
#include "console/text_format.hpp"
#include "disc/amsdos_name.hpp"
#include "tape/cpc_tape.hpp"
#include "tape/tape_records.hpp"

namespace {

// The extensions AMSDOS tries, in order, for a name given without one.
constexpr std::string_view DEFAULT_EXTENSIONS[] = {"", "BAS", "BIN"};

// "TEXT : attention, ligne N, WORD"NAME" : " in French, then the English, around
// `french` and `english`.
std::string loaderWarning(const std::string& text, const NamedFile& file, const std::string& french,
                          const std::string& english) {
    const std::string call = file.word + "\"" + file.name + "\"";
    return formatText("%s : attention, ligne %u, %s : %s/warning: line %u, %s: %s", text.c_str(),
                      file.line, call.c_str(), french.c_str(), file.line, call.c_str(),
                      english.c_str());
}

// The files named in `program`; a program that cannot be listed names none (the
// tokeniser made it, so it can).
std::vector<NamedFile> filesNamedIn(std::span<const std::uint8_t> program) {
    std::vector<NamedFile> files;
    ListFault fault;
    if (!namedFiles(program, files, fault)) files.clear();
    return files;
}

// The warning for `file`, named in `text`, on the disc `catalogue`, or empty.
bool isDigit(char character) { return character >= '0' && character <= '9'; }

// The highest user area of a disc.
constexpr unsigned MAX_USER_AREA = 15;

std::string discWarning(const std::string& text, const NamedFile& file,
                        const DiscCatalogue& catalogue, std::uint8_t user) {
    // A user area, a drive or both before a colon (1:GAME, B:GAME, 1B:GAME) are not
    // part of the name; the user area is where it is looked for.
    const std::size_t colon = file.name.find(':');
    const std::string name = colon == std::string::npos ? file.name : file.name.substr(colon + 1);
    if (name.empty()) return {};
    if (colon != std::string::npos) {
        const std::string prefix = file.name.substr(0, colon);
        unsigned area = 0;
        std::size_t digits = 0;
        for (; digits < prefix.size() && digits < 2 && isDigit(prefix[digits]); ++digits) {
            area = area * 10 + static_cast<unsigned>(prefix[digits] - '0');
        }
        if (digits > 0 && area <= MAX_USER_AREA) user = static_cast<std::uint8_t>(area);
    }
    const bool hasExtension = name.find('.') != std::string::npos;
    std::vector<std::string> tried;
    for (const std::string_view extension : DEFAULT_EXTENSIONS) {
        const std::string candidate = hasExtension ? name : name + "." + std::string(extension);
        AmsdosName field{};
        NameFault fault;
        if (!amsdosNameFromText(candidate, field, fault)) {
            const std::string reason = nameFaultReason(fault);
            return loaderWarning(text, file, "pas un nom Amsdos (" + reason + ")",
                                 "no AMSDOS name (" + reason + ")");
        }
        if (findFile(catalogue, user, field) != nullptr) return {};
        tried.push_back(amsdosNameText(field));
        if (hasExtension) break;
    }
    std::string french = tried.front();
    std::string english = tried.front();
    if (tried.size() > 1) {
        french += ", " + tried[1] + " ni " + tried[2];
        english += ", " + tried[1] + " or " + tried[2];
    }
    return loaderWarning(text, file, "pas de fichier " + french + " sur le disque",
                         "no file " + english + " on the disc");
}

// The warning for `file`, named in `text`, among the tape's names `after`, or empty.
std::string tapeWarning(const std::string& text, const NamedFile& file,
                        std::span<const std::string> after) {
    std::string_view name = file.name;
    // A leading ! asks the firmware for no messages; it is no part of the name.
    if (name.starts_with('!')) name.remove_prefix(1);
    name = name.substr(0, TAPE_NAME_SIZE);
    if (name.empty()) return {};
    const auto findName = [&](std::string_view wanted) {
        return std::find_if(after.begin(), after.end(),
                            [&](const std::string& other) { return sameTapeName(wanted, other); });
    };
    if (findName(name) != after.end()) return {};
    const std::string shown(name);
    std::string french = "pas de fichier " + shown + " après lui sur la cassette";
    std::string english = "no file " + shown + " after it on the tape";
    // The name that a disc would have found, told: a tape adds no extension.
    for (const std::string_view extension : DEFAULT_EXTENSIONS) {
        if (extension.empty() || name.find('.') != std::string_view::npos) continue;
        const auto disc = findName(shown + "." + std::string(extension));
        if (disc == after.end()) continue;
        french += ", mais " + *disc + " : une cassette n'ajoute pas d'extension";
        english += ", but " + *disc + ": a tape adds no extension";
        break;
    }
    return loaderWarning(text, file, french, english);
}

}  // namespace

std::vector<std::string> discLoaderWarnings(const std::string& text,
                                            std::span<const std::uint8_t> program,
                                            const DiscCatalogue& catalogue, std::uint8_t user) {
    std::vector<std::string> warnings;
    for (const NamedFile& file : filesNamedIn(program)) {
        std::string warning = discWarning(text, file, catalogue, user);
        if (!warning.empty()) warnings.push_back(std::move(warning));
    }
    return warnings;
}

std::vector<std::string> tapeLoaderWarnings(const std::string& text,
                                            std::span<const std::uint8_t> program,
                                            std::span<const std::string> after) {
    std::vector<std::string> warnings;
    for (const NamedFile& file : filesNamedIn(program)) {
        std::string warning = tapeWarning(text, file, after);
        if (!warning.empty()) warnings.push_back(std::move(warning));
    }
    return warnings;
}
