#include "app/script.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/files.hpp"
#include "app/replace_file.hpp"
#include "console/console.hpp"
#include "console/hex_parse.hpp"
#include "header/amsdos_header.hpp"
#include "header/header_info.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t BYTE_MAXIMUM = 0xFF;
constexpr std::uint32_t ADDRESS_MAXIMUM = 0xFFFF;
constexpr std::uint32_t ADDRESS_SPACE = 0x10000;
constexpr std::uint32_t DEFAULT_FILE_TYPE = 2;
// The largest length a header holds (24 bits), after the header itself.
constexpr std::size_t MAX_CPC_SIZE = HEADER_SIZE + 0x1000000;
constexpr std::string_view HEX_DIGITS = "0123456789ABCDEF";

const char* const HELP_TEXT =
    "Convertisseur fichier dos => fichier amsdos, sans question/with no question asked\n"
    "Gorbel " GORBEL_VERSION
    "\n"
    "\nUtilisation/Use :\n"
    "  gorbel --load=ADR [--exec=ADR] [--user=N] [--type=N] [--force]\n"
    "         fichierDOS [fichierCPC]\n"
    "  gorbel --info fichierCPC...\n"
    "  gorbel --strip fichierCPC [fichierDOS]\n"
    "  gorbel fichierDOS [fichierCPC]      le menu/the menu\n"
    "\nOptions :\n"
    "  --load=ADR  écrit le fichier CPC, chargé en ADR/writes the CPC file, loaded at ADR\n"
    "  --exec=ADR  adresse d'exécution/execution address (défaut/default : --load)\n"
    "  --user=N    numéro d'utilisateur/user number, 0-FF (défaut/default : 0)\n"
    "  --type=N    type de fichier/file type, 0-FF (défaut/default : 2)\n"
    "              0 Basic, 1 Basic protégé/protected, 2 Binaire/Binary,\n"
    "              3 Binaire protégé/Protected Binary\n"
    "  --force     ajoute le header même à un fichier DOS qui en a déjà un/\n"
    "              adds the header even to a DOS file that already has one\n"
    "  --info      montre le header de chaque fichier/shows the header of each file\n"
    "  --strip     écrit les données sans le header/writes the data without the header\n"
    "  --help      ce texte/this text\n"
    "  --version   la version/the version\n"
    "  --          fin des options/end of the options\n"
    "\nValeurs en hexadécimal/Values in hexadecimal : 4000, &4000, #4000, 0x4000.\n"
    "--load=4000 s'écrit aussi/is also written --load 4000.\n"
    "Avec un seul nom, le fichier est remplacé après une sauvegarde/\n"
    "With one name, the file is replaced after a backup : GAME.BIN => GAME.bak.\n"
    "\nCodes de sortie/Exit status :\n"
    "  0  fait/done\n"
    "  1  un fichier n'a pu être lu ou écrit/a file could not be read or written\n"
    "  2  usage ou valeur incorrects/wrong usage or value\n"
    "  3  pas de header valide (--info, --strip) ou header déjà là (--load)/\n"
    "     no valid header (--info, --strip) or a header already there (--load)\n";

struct ScriptOptions {
    bool info = false;
    bool strip = false;
    bool force = false;
    std::optional<std::uint32_t> load;
    std::optional<std::uint32_t> exec;
    std::optional<std::uint32_t> user;
    std::optional<std::uint32_t> type;
    std::vector<std::string> files;
};

struct ValueOption {
    std::string_view name;
    std::uint32_t maximum;
    const char* maximumText;
    std::optional<std::uint32_t> ScriptOptions::*field;
};

constexpr ValueOption VALUE_OPTIONS[] = {
    {"--load", ADDRESS_MAXIMUM, "FFFF", &ScriptOptions::load},
    {"--exec", ADDRESS_MAXIMUM, "FFFF", &ScriptOptions::exec},
    {"--user", BYTE_MAXIMUM, "FF", &ScriptOptions::user},
    {"--type", BYTE_MAXIMUM, "FF", &ScriptOptions::type},
};

enum class Parsed { Run, Help, Version, Wrong };

// One line on standard error; what was written to standard output comes first.
void report(const std::string& message) {
    flushOutput();
    std::fputs(("gorbel: " + message).c_str(), stderr);
}

int fail(int status, const std::string& message) {
    report(message);
    return status;
}

std::uint8_t upperCase(char character) {
    const auto byte = static_cast<std::uint8_t>(character);
    return byte >= 'a' && byte <= 'z' ? static_cast<std::uint8_t>(byte - 'a' + 'A') : byte;
}

bool takeValue(const ValueOption& option, std::string_view value, ScriptOptions& options,
               std::string& message) {
    std::uint32_t number = 0;
    const std::string written = std::string(option.name) + "=" + std::string(value);
    switch (parseOptionValue(value, option.maximum, number)) {
        case ValueResult::Valid:
            options.*option.field = number;
            return true;
        case ValueResult::NotANumber:
            message = formatText("%s : pas un nombre hexadécimal/not a hexadecimal number\n",
                                 written.c_str());
            return false;
        case ValueResult::TooWide:
            break;
    }
    message =
        formatText("%s : plus grand que/greater than %s\n", written.c_str(), option.maximumText);
    return false;
}

const ValueOption* findValueOption(std::string_view name) {
    for (const ValueOption& option : VALUE_OPTIONS) {
        if (option.name == name) return &option;
    }
    return nullptr;
}

// The options that take no value; false for an unknown one.
bool takeFlag(std::string_view name, ScriptOptions& options, Parsed& parsed) {
    if (name == "--force")
        options.force = true;
    else if (name == "--info")
        options.info = true;
    else if (name == "--strip")
        options.strip = true;
    else if (name == "--help")
        parsed = Parsed::Help;
    else if (name == "--version")
        parsed = Parsed::Version;
    else
        return false;
    return true;
}

// Reads options (anywhere before "--") and file names; --help and --version end
// the reading where they stand.
Parsed readArguments(int argumentCount, const char* const* arguments, ScriptOptions& options,
                     std::string& message) {
    bool optionsEnded = false;
    for (int index = 1; index < argumentCount; ++index) {
        const std::string_view argument = arguments[index];
        if (optionsEnded || !argument.starts_with("--")) {
            options.files.emplace_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        const std::size_t equals = argument.find('=');
        const std::string_view name = argument.substr(0, equals);
        if (const ValueOption* option = findValueOption(name)) {
            if (equals == std::string_view::npos && index + 1 == argumentCount) {
                message = formatText("%s : valeur manquante/value missing\n", argument.data());
                return Parsed::Wrong;
            }
            const std::string_view value =
                equals == std::string_view::npos ? arguments[++index] : argument.substr(equals + 1);
            if (!takeValue(*option, value, options, message)) return Parsed::Wrong;
            continue;
        }
        Parsed parsed = Parsed::Run;
        if (!takeFlag(name, options, parsed)) {
            message = formatText("%s : option inconnue/unknown option (gorbel --help)\n",
                                 std::string(name).c_str());
            return Parsed::Wrong;
        }
        if (equals != std::string_view::npos) {
            message = formatText("%s : cette option ne prend pas de valeur/takes no value\n",
                                 argument.data());
            return Parsed::Wrong;
        }
        if (parsed != Parsed::Run) return parsed;
    }
    return Parsed::Run;
}

// The combination of options and the number of names that each use allows.
bool checkUse(const ScriptOptions& options, std::string& message) {
    if (options.info && options.strip) {
        message = "--info, --strip : une seule à la fois/only one at a time\n";
        return false;
    }
    if (options.info || options.strip) {
        const std::pair<bool, const char*> conversionOnly[] = {{options.load.has_value(), "--load"},
                                                               {options.exec.has_value(), "--exec"},
                                                               {options.user.has_value(), "--user"},
                                                               {options.type.has_value(), "--type"},
                                                               {options.force, "--force"}};
        for (const auto& [given, name] : conversionOnly) {
            if (!given) continue;
            message = formatText("%s : pas avec/not with %s\n", name,
                                 options.info ? "--info" : "--strip");
            return false;
        }
    } else if (!options.load) {
        message = "il manque/missing : --load, --info ou/or --strip (gorbel --help)\n";
        return false;
    }
    if (options.files.empty()) {
        message = "il manque le nom du fichier/the file name is missing\n";
        return false;
    }
    if (!options.info && options.files.size() > 2) {
        message = formatText("%s : nom de fichier en trop/one file name too many\n",
                             options.files[2].c_str());
        return false;
    }
    return true;
}

std::string cannotRead(const std::string& name, int error) {
    return formatText("%s : lecture impossible/cannot read (%s)\n", name.c_str(),
                      reasonText(error).c_str());
}

// Appends up to `count` bytes of `stream` to `bytes`; fewer at the end of the file.
bool readUpTo(std::FILE* stream, std::size_t count, std::vector<std::uint8_t>& bytes,
              const std::string& name, std::string& message) {
    const std::size_t start = bytes.size();
    bytes.resize(start + count);
    const std::size_t got = std::fread(bytes.data() + start, 1, count, stream);
    bytes.resize(start + got);
    if (got < count && std::ferror(stream)) {
        message = cannotRead(name, errno);
        return false;
    }
    return true;
}

// The first `limit` bytes of the file `name`, and one more when it holds more.
bool readFileStart(const std::string& name, std::size_t limit, std::vector<std::uint8_t>& bytes,
                   std::string& message) {
    FileStream stream(std::fopen(name.c_str(), "rb"));
    if (!stream) {
        message = cannotRead(name, errno);
        return false;
    }
    return readUpTo(stream.get(), limit + 1, bytes, name, message);
}

std::string tooLong(const std::string& name, std::size_t limit) {
    return formatText("%s : fait plus de %zu octets/is longer than %zu bytes\n", name.c_str(),
                      limit, limit);
}

bool sameFile(const std::string& first, const std::string& second) {
    std::error_code error;
    return first == second || (fs::equivalent(first, second, error) && !error);
}

// When `source` and `output` denote one file, saves its `bytes` under the backup
// name first, whole, so that replacing the file loses nothing.
bool saveBackup(const std::string& source, const std::string& output,
                std::span<const std::uint8_t> bytes, std::string& message) {
    const std::optional<std::string> backupName = makeBackupName(source, output);
    if (!backupName) return true;
    if (backupName->empty()) {
        message =
            formatText("%s : nom trop court pour une sauvegarde/name too short for a backup\n",
                       source.c_str());
        return false;
    }
    if (sameFile(*backupName, source)) {
        message = formatText(
            "%s : la sauvegarde %s serait ce fichier même/the backup %s would be this very file\n",
            source.c_str(), backupName->c_str(), backupName->c_str());
        return false;
    }
    return replaceFile(*backupName, {bytes}, message);
}

bool startsWithHeader(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < HEADER_SIZE) return false;
    AmsdosHeader header{};
    std::copy_n(bytes.begin(), HEADER_SIZE, header.begin());
    return looksLikeAmsdosHeader(header);
}

void warnPastEnd(const std::string& dosName, std::uint32_t load, std::size_t size) {
    if (size == 0 || load + size <= ADDRESS_SPACE) return;
    const auto last = static_cast<unsigned>(load + size - 1);
    report(formatText(
        "%s : attention, de &%x à &%x, passe &FFFF/"
        "warning: from &%x to &%x, runs past &FFFF\n",
        dosName.c_str(), static_cast<unsigned>(load), last, static_cast<unsigned>(load), last));
}

int convert(const ScriptOptions& options) {
    const std::string& dosName = options.files.front();
    const std::string& cpcName = options.files.back();
    std::vector<std::uint8_t> data;
    std::string message;
    if (!readFileStart(dosName, MAX_DOS_SIZE, data, message))
        return fail(EXIT_FILE_FAILED, message);
    if (data.size() > MAX_DOS_SIZE) return fail(EXIT_FILE_FAILED, tooLong(dosName, MAX_DOS_SIZE));
    if (!options.force && startsWithHeader(data)) {
        return fail(EXIT_NO_HEADER, formatText("%s : a déjà un header Amsdos/already has an AMSDOS "
                                               "header (--force)\n",
                                               dosName.c_str()));
    }
    const std::uint32_t load = *options.load;
    AmsdosHeader header{};
    const int sum = buildHeader(
        header, static_cast<std::int32_t>(options.user.value_or(0)),
        static_cast<std::int32_t>(options.type.value_or(DEFAULT_FILE_TYPE)),
        static_cast<std::int32_t>(load), static_cast<std::int32_t>(options.exec.value_or(load)),
        fs::path(cpcName).filename().string(), static_cast<std::int32_t>(data.size()));
    warnPastEnd(dosName, load, data.size());
    if (!saveBackup(dosName, cpcName, data, message) ||
        !replaceFile(cpcName, {header, data}, message)) {
        return fail(EXIT_FILE_FAILED, message);
    }
    writeText(formatText("Somme des octets/CheckSum Header : %x\n", static_cast<unsigned>(sum)));
    return EXIT_DONE;
}

// The file's first 128 bytes as a header that verifies, or the status and message
// that tell why there is none.
int readHeader(const std::string& name, std::size_t limit, std::vector<std::uint8_t>& bytes,
               AmsdosHeader& header, std::string& message) {
    if (!readFileStart(name, limit, bytes, message)) return EXIT_FILE_FAILED;
    if (bytes.size() < HEADER_SIZE) {
        message = formatText(
            "%s : trop court pour un header Amsdos/too short for an AMSDOS header\n", name.c_str());
        return EXIT_NO_HEADER;
    }
    std::copy_n(bytes.begin(), HEADER_SIZE, header.begin());
    if (!verifyHeader(header)) {
        message = formatText("%s : Pas de header Amsdos ou header corrompu : checksum incorrect.\n",
                             name.c_str());
        return EXIT_NO_HEADER;
    }
    return EXIT_DONE;
}

// The information screen's field lines, each byte of the name that would drive the
// terminal (a control character) shown as '.'.
std::string printableFieldLines(const AmsdosHeader& header) {
    constexpr std::string_view nameLabel = "Nom : ";
    constexpr std::size_t nameLength = 12;
    std::string lines = headerFieldLines(header);
    // The name stands behind the label on the second line; the first holds no name byte.
    const std::size_t nameStart = lines.find('\n') + 1 + nameLabel.size();
    for (std::size_t at = nameStart; at < nameStart + nameLength && at < lines.size(); ++at) {
        const auto byte = static_cast<std::uint8_t>(lines[at]);
        if (byte < 0x20 || byte == 0x7F) lines[at] = '.';
    }
    return lines;
}

int showInfo(const std::string& name) {
    std::vector<std::uint8_t> bytes;
    AmsdosHeader header{};
    std::string message;
    const int status = readHeader(name, HEADER_SIZE, bytes, header, message);
    if (status != EXIT_DONE) return fail(status, message);
    writeText(printableFieldLines(header));
    return EXIT_DONE;
}

int showAllInfo(const std::vector<std::string>& files) {
    int status = EXIT_DONE;
    for (std::size_t index = 0; index < files.size(); ++index) {
        if (files.size() > 1) {
            writeText(formatText("%s==> %s <==\n", index == 0 ? "" : "\n", files[index].c_str()));
        }
        const int result = showInfo(files[index]);
        // A file that could not be read outweighs one without a header.
        if (status != EXIT_FILE_FAILED && result != EXIT_DONE) status = result;
    }
    return status;
}

int strip(const ScriptOptions& options) {
    const std::string& cpcName = options.files.front();
    const std::string& dosName = options.files.back();
    std::vector<std::uint8_t> bytes;
    AmsdosHeader header{};
    std::string message;
    const int status = readHeader(cpcName, MAX_CPC_SIZE, bytes, header, message);
    if (status != EXIT_DONE) return fail(status, message);
    if (bytes.size() > MAX_CPC_SIZE) return fail(EXIT_FILE_FAILED, tooLong(cpcName, MAX_CPC_SIZE));
    const std::uint32_t realLength = headerRealLength(header);
    const std::size_t length = realLength != 0 ? realLength : decodeHeader(header).logicalLength;
    const std::size_t held = bytes.size() - HEADER_SIZE;
    if (held < length) {
        return fail(EXIT_NO_HEADER,
                    formatText("%s : plus court que son header ne le dit/shorter than its header "
                               "says (%zu octets au lieu de/bytes instead of %zu)\n",
                               cpcName.c_str(), held, length));
    }
    const std::span<const std::uint8_t> data = std::span(bytes).subspan(HEADER_SIZE, length);
    if (!saveBackup(cpcName, dosName, bytes, message) || !replaceFile(dosName, {data}, message)) {
        return fail(EXIT_FILE_FAILED, message);
    }
    return EXIT_DONE;
}

int run(const ScriptOptions& options) {
    if (options.info) return showAllInfo(options.files);
    if (options.strip) return strip(options);
    return convert(options);
}

// Standard output is a result like any file: a failure to write it is reported.
int finish(int status) {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    report(formatText("sortie standard/standard output : écriture impossible/cannot write (%s)\n",
                      reasonText(errno).c_str()));
    return status == EXIT_DONE ? EXIT_FILE_FAILED : status;
}

}  // namespace

ValueResult parseOptionValue(std::string_view text, std::uint32_t maximum, std::uint32_t& value) {
    if (text.starts_with("&") || text.starts_with("#")) {
        text.remove_prefix(1);
    } else if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
    }
    if (text.empty()) return ValueResult::NotANumber;
    for (const char character : text) {
        if (indexOfChar(static_cast<char>(upperCase(character)), HEX_DIGITS) < 0) {
            return ValueResult::NotANumber;
        }
    }
    // Leading zeros do not widen a value; past 8 digits parseHex would wrap around.
    const std::size_t firstSignificant = text.find_first_not_of('0');
    std::string digits(firstSignificant == std::string_view::npos ? "0"
                                                                  : text.substr(firstSignificant));
    if (digits.size() > 8) return ValueResult::TooWide;
    const auto number = static_cast<std::uint32_t>(parseHex(digits));
    if (number > maximum) return ValueResult::TooWide;
    value = number;
    return ValueResult::Valid;
}

int runScript(int argumentCount, const char* const* arguments) {
    ScriptOptions options;
    std::string message;
    switch (readArguments(argumentCount, arguments, options, message)) {
        case Parsed::Help:
            writeText(HELP_TEXT);
            return finish(EXIT_DONE);
        case Parsed::Version:
            writeText("gorbel " GORBEL_VERSION "\n");
            return finish(EXIT_DONE);
        case Parsed::Wrong:
            return fail(EXIT_WRONG_USAGE, message);
        case Parsed::Run:
            break;
    }
    if (!checkUse(options, message)) return fail(EXIT_WRONG_USAGE, message);
    return finish(run(options));
}
