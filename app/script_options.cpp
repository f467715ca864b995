#include "app/script_options.hpp"

#include "console/hex_parse.hpp"
#include "console/text_format.hpp"

namespace {

constexpr std::uint32_t BYTE_MAXIMUM = 0xFF;
constexpr std::uint32_t ADDRESS_MAXIMUM = 0xFFFF;
// More digits than parseHex reads without wrapping around.
constexpr std::size_t MAX_DIGITS = 8;

constexpr std::string_view HELP_TEXT =
    "Convertisseur fichier dos => fichier amsdos, sans question/no question asked\n"
    "Gorbel " GORBEL_VERSION
    "\n"
    "\nUtilisation/Use :\n"
    "  gorbel --load=ADR [--exec=ADR] [--user=N] [--type=N] [--force]\n"
    "         fichierDOS [fichierCPC]\n"
    "  gorbel --info fichierCPC...\n"
    "  gorbel --strip fichierCPC [fichierDOS]\n"
    "  gorbel fichierDOS [fichierCPC]      le menu/the menu\n"
    "\nOptions :\n"
    "  --load=ADR  adresse d'implantation/load address : écrit le fichier CPC/\n"
    "              writes the CPC file\n"
    "  --exec=ADR  adresse d'exécution/execution address (défaut/default : --load)\n"
    "  --user=N    numéro d'utilisateur/user number, 0-FF (défaut/default : 0)\n"
    "  --type=N    type de fichier/file type, 0-FF (défaut/default : 2)\n"
    "              0 Basic, 1 Basic protégé/protected, 2 Binaire/Binary,\n"
    "              3 Binaire protégé/Protected Binary\n"
    "  --force     ajoute le header même à un fichier DOS qui en a déjà un/\n"
    "              adds the header even to a DOS file that already has one\n"
    "  --info      montre le header de chaque fichier/shows the header of each file\n"
    "  --strip     écrit les données sans le header/writes the data, no header\n"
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

// The jobs of scripted use, as bits, so that each option says with which it goes.
enum Job : unsigned { JOB_CONVERT = 1u, JOB_INFO = 2u, JOB_STRIP = 4u };
constexpr unsigned EVERY_JOB = JOB_CONVERT | JOB_INFO | JOB_STRIP;

struct ValueOption {
    std::string_view name;
    std::uint32_t maximum;
    const char* maximumText;
    std::optional<std::uint32_t> ScriptOptions::*field;
    unsigned jobs;  // the jobs it goes with
};

constexpr ValueOption VALUE_OPTIONS[] = {
    {"--load", ADDRESS_MAXIMUM, "FFFF", &ScriptOptions::load, JOB_CONVERT},
    {"--exec", ADDRESS_MAXIMUM, "FFFF", &ScriptOptions::exec, JOB_CONVERT},
    {"--user", BYTE_MAXIMUM, "FF", &ScriptOptions::user, JOB_CONVERT},
    {"--type", BYTE_MAXIMUM, "FF", &ScriptOptions::type, JOB_CONVERT},
};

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

struct FlagOption {
    std::string_view name;
    bool ScriptOptions::*field;  // none for --help and --version
    ScriptRequest request;
    unsigned jobs;  // the jobs it goes with
};

constexpr FlagOption FLAG_OPTIONS[] = {
    {"--force", &ScriptOptions::force, ScriptRequest::Run, JOB_CONVERT},
    {"--info", &ScriptOptions::info, ScriptRequest::Run, JOB_INFO},
    {"--strip", &ScriptOptions::strip, ScriptRequest::Run, JOB_STRIP},
    {"--help", nullptr, ScriptRequest::Help, EVERY_JOB},
    {"--version", nullptr, ScriptRequest::Version, EVERY_JOB},
};

const FlagOption* findFlagOption(std::string_view name) {
    for (const FlagOption& option : FLAG_OPTIONS) {
        if (option.name == name) return &option;
    }
    return nullptr;
}

// Reads options (anywhere before "--") and file names; --help and --version end
// the reading where they stand.
ScriptRequest readArguments(int argumentCount, const char* const* arguments, ScriptOptions& options,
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
                return ScriptRequest::WrongUsage;
            }
            const std::string_view value =
                equals == std::string_view::npos ? arguments[++index] : argument.substr(equals + 1);
            if (!takeValue(*option, value, options, message)) return ScriptRequest::WrongUsage;
            continue;
        }
        const FlagOption* flag = findFlagOption(name);
        if (flag == nullptr) {
            message = formatText("%s : option inconnue/unknown option (gorbel --help)\n",
                                 std::string(name).c_str());
            return ScriptRequest::WrongUsage;
        }
        if (equals != std::string_view::npos) {
            message = formatText("%s : cette option ne prend pas de valeur/takes no value\n",
                                 argument.data());
            return ScriptRequest::WrongUsage;
        }
        if (flag->field != nullptr) options.*flag->field = true;
        if (flag->request != ScriptRequest::Run) return flag->request;
    }
    return ScriptRequest::Run;
}

// The first option given that does not go with `job`, in the order of the tables;
// empty when there is none.
std::string_view firstGivenOutside(const ScriptOptions& options, unsigned job) {
    for (const ValueOption& option : VALUE_OPTIONS) {
        if ((option.jobs & job) == 0 && (options.*option.field).has_value()) return option.name;
    }
    for (const FlagOption& option : FLAG_OPTIONS) {
        if ((option.jobs & job) == 0 && option.field != nullptr && options.*option.field) {
            return option.name;
        }
    }
    return {};
}

// The combination of options and the number of names that each use allows.
bool checkWholeRequest(const ScriptOptions& options, std::string& message) {
    if (options.info && options.strip) {
        message = "--info, --strip : une seule à la fois/only one at a time\n";
        return false;
    }
    if (options.info || options.strip) {
        const unsigned job = options.info ? JOB_INFO : JOB_STRIP;
        const std::string_view misplaced = firstGivenOutside(options, job);
        if (!misplaced.empty()) {
            message = formatText("%s : pas avec/not with %s\n", std::string(misplaced).c_str(),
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

}  // namespace

ValueResult parseOptionValue(std::string_view text, std::uint32_t maximum, std::uint32_t& value) {
    if (text.starts_with("&") || text.starts_with("#")) {
        text.remove_prefix(1);
    } else if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
    }
    if (text.empty()) return ValueResult::NotANumber;
    for (const char character : text) {
        if (!isHexDigit(character)) return ValueResult::NotANumber;
    }
    // Leading zeros do not widen a value; past 8 digits parseHex would wrap around.
    const std::size_t firstSignificant = text.find_first_not_of('0');
    std::string digits(firstSignificant == std::string_view::npos ? "0"
                                                                  : text.substr(firstSignificant));
    if (digits.size() > MAX_DIGITS) return ValueResult::TooWide;
    const auto number = static_cast<std::uint32_t>(parseHex(digits));
    if (number > maximum) return ValueResult::TooWide;
    value = number;
    return ValueResult::Valid;
}

ScriptRequest readScriptOptions(int argumentCount, const char* const* arguments,
                                ScriptOptions& options, std::string& message) {
    const ScriptRequest request = readArguments(argumentCount, arguments, options, message);
    if (request == ScriptRequest::Run && !checkWholeRequest(options, message))
        return ScriptRequest::WrongUsage;
    return request;
}

std::string_view scriptHelpText() { return HELP_TEXT; }
