/*
 * Turns a command line into one job with its options and file names, or into a refusal with one
 * line of text for the user. Reading comes first: arguments are looked up by name in three tables
 * (hexadecimal values, texts, flags), which fill the ScriptOptions and note the flags given.
 * Checking comes after, since options may stand in any order: the job is deduced from the options,
 * the options are tested against it through bit masks, and last the file names are counted. The
 * check is skipped when the reading ends in help, the version or an error.
 */
#include "app/script_options.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <span>

#include "app/banner.hpp"
#include "console/hex_parse.hpp"
#include "console/text_format.hpp"
#include "disc/amsdos_disc.hpp"
#include "disc/dsk_image.hpp"

namespace {

constexpr std::uint32_t BYTE_MAXIMUM = 0xFF;
constexpr std::uint32_t ADDRESS_MAXIMUM = 0xFFFF;
// More digits than parseHex reads without wrapping around.
constexpr std::size_t MAX_DIGITS = 8;

// What follows the banner in the help text.
constexpr std::string_view HELP_TEXT =
    "\nUtilisation/Use :\n"
    "  gorbel --load=ADR [--exec=ADR] [--user=N] [--type=N] [--force]\n"
    "         fichierDOS [fichierCPC]\n"
    "  gorbel --info fichierCPC...\n"
    "  gorbel --strip fichierCPC [fichierDOS]\n"
    "  gorbel fichierDOS [fichierCPC]      le menu/the menu\n"
    "\nSur une image disque/On a disc image :\n"
    "  gorbel --disc=IMAGE --load=ADR [--exec=ADR] [--user=N] [--type=N] [--force]\n"
    "         [--as=NOM] [--read-only] [--system] fichierDOS...\n"
    "  gorbel --disc=IMAGE --put [--user=N] [--force] [--as=NOM] [--read-only]\n"
    "         [--system] fichier...\n"
    "  gorbel --disc=IMAGE --cat[=tsv]\n"
    "  gorbel --disc=IMAGE --get [--user=N] [--strip] NOM [fichier]\n"
    "  gorbel --disc=IMAGE --get [--user=N] [--strip] [--to=DOSSIER] NOM...\n"
    "  gorbel --disc=IMAGE --info [--user=N] NOM...\n"
    "  gorbel --disc=IMAGE --erase [--user=N] [--force] NOM...\n"
    "  gorbel --disc=IMAGE --format[=FORMAT] [--force]\n"
    "\nSur une cassette/On a tape (.cdt) :\n"
    "  gorbel --tape=CDT --load=ADR [--exec=ADR] [--type=N] [--as=NOM]\n"
    "         [--speed=1000|2000] [--force] fichierDOS...\n"
    "  gorbel --tape=CDT --put [--as=NOM] [--speed=1000|2000] [--force] fichier...\n"
    "  gorbel --tape=CDT --cat[=tsv]\n"
    "  gorbel --tape=CDT --get [--strip] NOM [fichier]\n"
    "  gorbel --tape=CDT --wav=SON.wav [--rate=44100|48000|22050]\n"
    "\nOptions :\n"
    "  --load=ADR  adresse d'implantation/load address : écrit le fichier CPC/\n"
    "              writes the CPC file\n"
    "  --exec=ADR  adresse d'exécution/execution address (défaut/default : --load)\n"
    "  --user=N    numéro d'utilisateur/user number, 0-FF (défaut/default : 0) ;\n"
    "              sur un disque/on a disc : 0-F\n"
    "  --type=N    type de fichier/file type, 0-FF (défaut/default : 2)\n"
    "              0 Basic, 1 Basic protégé/protected, 2 Binaire/Binary,\n"
    "              3 Binaire protégé/Protected Binary\n"
    "  --force     ajoute le header même à un fichier DOS qui en a déjà un/\n"
    "              adds the header even to a DOS file that already has one ;\n"
    "              sur un disque, remplace un fichier en lecture seule, une image/\n"
    "              on a disc, replaces a read-only file, an image ;\n"
    "              écrit une image ou une cassette à plusieurs noms (liens physiques)/\n"
    "              writes an image or a tape of several names (hard links)\n"
    "  --info      montre le header de chaque fichier/shows the header of each file\n"
    "  --strip     écrit les données sans le header/writes the data, no header ;\n"
    "              avec/with --get : sans header/with no header\n"
    "  --disc=IMAGE  l'image disque .dsk/the .dsk disc image (créée/created :\n"
    "              --load, --put)\n"
    "  --tape=CDT  la cassette .cdt/the .cdt tape (créée/created : --load, --put) ;\n"
    "              les fichiers vont à la fin/files go at its end\n"
    "  --put       met les fichiers tels quels/puts the files as they are ;\n"
    "              sur une cassette/on a tape : type et adresses du header Amsdos/\n"
    "              type and addresses from the AMSDOS header (sans/none : ASCII)\n"
    "  --cat[=tsv] liste le disque ou la cassette/lists the disc or the tape ;\n"
    "              tsv : pour les scripts/for scripts, une ligne par fichier/one line\n"
    "              a file, en colonnes séparées par des tabulations/in columns\n"
    "              separated by tabs\n"
    "  --get       copie des fichiers du disque ou un de la cassette/copies files off\n"
    "              the disc or one off the tape ; plusieurs NOMs ou un joker/several\n"
    "              NAMEs or a wildcard : dans/into --to\n"
    "  --to=DOSSIER  où --get écrit plusieurs fichiers/where --get writes several\n"
    "              files (défaut/default : le dossier courant/the current folder)\n"
    "  --read-only fichier en lecture seule/read-only file (--put, --load)\n"
    "  --system    fichier système, caché par CAT/system file, hidden by CAT\n"
    "  --erase     efface des fichiers/erases files\n"
    "  --format    crée une image vide/makes an empty image, FORMAT (libre/free) :\n"
    "              data (178K, défaut/default), system, vendor (169K), ibm (154K) ;\n"
    "              80 pistes ou deux faces/80 tracks or two sides : d1 (716K),\n"
    "              d2 (712K), d10 (796K), d20 (792K), d40 (396K), d80 (396K)\n"
    "  --as=NOM    nom sur le disque ou la cassette d'un seul fichier/name on the disc\n"
    "              or the tape of one file (cassette/tape : 16 caractères/characters)\n"
    "  --speed=N   vitesse sur la cassette/speed on the tape : 2000 (défaut/default)\n"
    "              ou/or 1000 bauds\n"
    "  --wav=SON   écrit la cassette en son/writes the tape as sound (WAV)\n"
    "  --rate=N    fréquence du son/sound's rate : 44100 (défaut/default), 48000,\n"
    "              22050 Hz\n"
    "  --help      ce texte/this text\n"
    "  --version   la version/the version\n"
    "  --          fin des options/end of the options\n"
    "\nValeurs en hexadécimal/Values in hexadecimal : 4000, &4000, #4000, 0x4000.\n"
    "--load=4000 s'écrit aussi/is also written --load 4000.\n"
    "Un NOM du disque s'écrit comme --cat le montre/a NAME on the disc is written\n"
    "as --cat shows it (\\x20 : un espace/a space).\n"
    "Jokers/Wildcards (--get, --info, --erase) : ? un caractère/one character,\n"
    "* le reste du nom ou de l'extension/the rest of the name or the extension ;\n"
    "* et/and *.* : tous les fichiers du user/every file of the user area.\n"
    "Sur une cassette, le nom est celui du fichier sans dossier ni extension, en\n"
    "majuscules/On a tape, the name is the file's, without folder and extension,\n"
    "upper-cased : build/game.bin => GAME.\n"
    "--speed, --rate : en décimal/in decimal.\n"
    "Avec un seul nom, le fichier est remplacé après une sauvegarde/\n"
    "With one name, the file is replaced after a backup : GAME.BIN => GAME.bak.\n"
    "\nCodes de sortie/Exit status :\n"
    "  0  fait/done\n"
    "  1  un fichier n'a pu être lu ou écrit/a file could not be read or written\n"
    "  2  usage ou valeur incorrects/wrong usage or value\n"
    "  3  pas de header valide (--info, --strip) ou header déjà là (--load)/\n"
    "     no valid header (--info, --strip) or a header already there (--load)\n"
    "  4  disque ou répertoire plein, cassette de plus de 16 Mio/\n"
    "     disc or directory full, tape past 16 MiB\n"
    "  5  pas un disque CPC ou disque abîmé/no CPC disc or a damaged one ;\n"
    "     pas une cassette .cdt ou fichier abîmé/no .cdt tape or a damaged file\n"
    "  6  pas sur le disque ou la cassette/not on the disc or the tape\n"
    "  7  mémoire épuisée/out of memory\n"
    "Plusieurs fichiers : le pire/Several files: the worst, 1 > 5 > 4 > 3 > 6 > 2.\n";

// The jobs as bits, so that each option says with which jobs it goes.
enum JobBit : unsigned {
    // Bit n has to stand for the ScriptJob whose numeric value is n, because jobBit shifts by that
    // value. A job added or moved in one enum needs the same place in the other, or options would
    // be tested against the wrong job.
    JOB_CONVERT = 1u << 0,
    JOB_INFO = 1u << 1,
    JOB_STRIP = 1u << 2,
    JOB_DISC_LOAD = 1u << 3,
    JOB_DISC_PUT = 1u << 4,
    JOB_DISC_CAT = 1u << 5,
    JOB_DISC_GET = 1u << 6,
    JOB_DISC_INFO = 1u << 7,
    JOB_DISC_ERASE = 1u << 8,
    JOB_DISC_FORMAT = 1u << 9,
    JOB_TAPE_LOAD = 1u << 10,
    JOB_TAPE_PUT = 1u << 11,
    JOB_TAPE_CAT = 1u << 12,
    JOB_TAPE_GET = 1u << 13,
    JOB_TAPE_WAV = 1u << 14,
};
// The three families share no bit, so a mask tested against one of them tells whether an option
// has a use on PC files, discs or tapes. A new job has to join its family as well, since familyOf
// and wrongPlace know it only from there.
constexpr unsigned FILE_JOBS = JOB_CONVERT | JOB_INFO | JOB_STRIP;
constexpr unsigned DISC_JOBS = JOB_DISC_LOAD | JOB_DISC_PUT | JOB_DISC_CAT | JOB_DISC_GET |
                               JOB_DISC_INFO | JOB_DISC_ERASE | JOB_DISC_FORMAT;
constexpr unsigned TAPE_JOBS =
    JOB_TAPE_LOAD | JOB_TAPE_PUT | JOB_TAPE_CAT | JOB_TAPE_GET | JOB_TAPE_WAV;
constexpr unsigned EVERY_JOB = FILE_JOBS | DISC_JOBS | TAPE_JOBS;
// One loading job from each family: --load, --exec and --type fit a PC file, a disc and a tape
// alike, and are refused once another option has selected a job.
constexpr unsigned LOAD_JOBS = JOB_CONVERT | JOB_DISC_LOAD | JOB_TAPE_LOAD;

// Gives the mask to test against the `jobs` of an option: a job of value 4 gives 1 << 4 = 16,
// which is JOB_DISC_PUT.
constexpr unsigned jobBit(ScriptJob job) { return 1u << static_cast<unsigned>(job); }

// An option that takes a hexadecimal number. The member pointer lets takeValue fill a different
// field for each row, and a field left without a value is how the later checks know that the
// option was not given.
struct ValueOption {
    std::string_view name;
    std::uint32_t maximum;
    // Printed as it stands when a value is refused, not computed from `maximum`, so the two have
    // to change together.
    const char* maximumText;
    std::optional<std::uint32_t> ScriptOptions::*field;
    unsigned jobs;  // the jobs it goes with
};

// The order of the rows decides which option is reported first when several do not fit the job.
// --user has no tape job in its mask, so with --tape it is answered by "--user : pas avec/not with
// --tape".
constexpr ValueOption VALUE_OPTIONS[] = {
    {"--load", ADDRESS_MAXIMUM, "FFFF", &ScriptOptions::load, LOAD_JOBS},
    {"--exec", ADDRESS_MAXIMUM, "FFFF", &ScriptOptions::exec, LOAD_JOBS},
    {"--user", BYTE_MAXIMUM, "FF", &ScriptOptions::user,
     JOB_CONVERT | JOB_DISC_LOAD | JOB_DISC_PUT | JOB_DISC_GET | JOB_DISC_INFO | JOB_DISC_ERASE},
    {"--type", BYTE_MAXIMUM, "FF", &ScriptOptions::type, LOAD_JOBS},
};

// Stores the number through the row's member pointer, or leaves the field as it was and fills
// `message`. An option given twice keeps its later value: --load=4000 --load=8000 loads at 8000.
bool takeValue(const ValueOption& option, std::string_view value, ScriptOptions& options,
               std::string& message) {
    std::uint32_t number = 0;
    // Rebuilt from its two halves so that "--user=100" and "--user 100" get the same message. Here
    // 100 is 256 in hexadecimal, above FF, so the line reads "--user=100 : plus grand que/greater
    // than FF".
    const std::string written = std::string(option.name) + "=" + std::string(value);
    switch (parseOptionValue(value, option.maximum, number)) {
        case ValueResult::Valid:
            options.*option.field = number;
            return true;
        case ValueResult::NotANumber:
            message = formatText("%s : pas un nombre hexadécimal/not a hexadecimal number\n",
                                 written.c_str());
            return false;
        // Leaves the switch for the message below. With no default label, a result added to
        // ValueResult and not handled here would also be reported as too wide.
        case ValueResult::TooWide:
            break;
    }
    message =
        formatText("%s : plus grand que/greater than %s\n", written.c_str(), option.maximumText);
    return false;
}

// Options whose value is a text: a name, or a word of their own.
struct TextOption {
    std::string_view name;
    // Without a value: not given. Holding an empty text: given with nothing after it, as --cat
    // alone. Tests for presence must therefore look at the optional, not at the text.
    std::optional<std::string> ScriptOptions::*field;
    unsigned jobs;       // the jobs it goes with
    bool valueOptional;  // given alone, or with its value after "=" only (--format)
    // The span only points at the words, so the array that a row names has to last as long as the
    // table.
    std::span<const std::string_view> words;  // the values it takes; empty: any
};

// The empty word: the option given alone (the listing for people).
constexpr std::string_view LISTING_WORDS[] = {"tsv", ""};
// Compared and stored as text, so these values do not go through the hexadecimal reading: 2000
// here is decimal, and "02000" is refused.
constexpr std::string_view SPEED_WORDS[] = {"1000", "2000"};
constexpr std::string_view RATE_WORDS[] = {"44100", "48000", "22050"};

// --disc and --tape carry their whole family as mask. A job of another family chosen along with
// them is caught on their own row: --tape with --erase gives "--tape : pas avec/not with --erase".
constexpr TextOption TEXT_OPTIONS[] = {
    {"--disc", &ScriptOptions::disc, DISC_JOBS, false, {}},
    {"--tape", &ScriptOptions::tape, TAPE_JOBS, false, {}},
    {"--as",
     &ScriptOptions::as,
     JOB_DISC_LOAD | JOB_DISC_PUT | JOB_TAPE_LOAD | JOB_TAPE_PUT,
     false,
     {}},
    {"--to", &ScriptOptions::to, JOB_DISC_GET, false, {}},
    {"--format", &ScriptOptions::format, JOB_DISC_FORMAT, true, DISC_FORMAT_WORDS},
    {"--cat", &ScriptOptions::cat, JOB_DISC_CAT | JOB_TAPE_CAT, true, LISTING_WORDS},
    {"--speed", &ScriptOptions::speed, JOB_TAPE_LOAD | JOB_TAPE_PUT, false, SPEED_WORDS},
    {"--wav", &ScriptOptions::wav, JOB_TAPE_WAV, false, {}},
    {"--rate", &ScriptOptions::rate, JOB_TAPE_WAV, false, RATE_WORDS},
};

// An option without a value. A row may set a bool, end the reading with another request, select a
// job, or combine these; being given is recorded apart, in FlagsGiven, since rows such as --info
// have no field.
struct FlagOption {
    std::string_view name;
    bool ScriptOptions::*field;  // what it sets beyond being given (--force), or none
    ScriptRequest request;
    unsigned jobs;  // the jobs it goes with
    // The job it selects: on PC files, with --disc and with --tape (Convert: none).
    ScriptJob job;
    ScriptJob discJob;
    ScriptJob tapeJob;
};

// Convert in a job column means that the flag selects nothing, as conversion is chosen by --load
// alone. --put, --get and --erase name a disc job even in the column for PC files: findJob then
// sees a selection and can answer that they need an image, instead of saying that a job is
// missing.
constexpr FlagOption FLAG_OPTIONS[] = {
    {"--force", &ScriptOptions::force, ScriptRequest::Run,
     LOAD_JOBS | JOB_DISC_PUT | JOB_DISC_ERASE | JOB_DISC_FORMAT | JOB_TAPE_PUT, ScriptJob::Convert,
     ScriptJob::Convert, ScriptJob::Convert},
    {"--info", nullptr, ScriptRequest::Run, JOB_INFO | JOB_DISC_INFO, ScriptJob::Info,
     ScriptJob::DiscInfo, ScriptJob::Info},
    // On a disc or a tape it only says how --get writes the files.
    {"--strip", &ScriptOptions::strip, ScriptRequest::Run, JOB_STRIP | JOB_DISC_GET | JOB_TAPE_GET,
     ScriptJob::Strip, ScriptJob::Convert, ScriptJob::Convert},
    {"--put", nullptr, ScriptRequest::Run, JOB_DISC_PUT | JOB_TAPE_PUT, ScriptJob::DiscPut,
     ScriptJob::DiscPut, ScriptJob::TapePut},
    {"--read-only", &ScriptOptions::readOnly, ScriptRequest::Run, JOB_DISC_LOAD | JOB_DISC_PUT,
     ScriptJob::Convert, ScriptJob::Convert, ScriptJob::Convert},
    {"--system", &ScriptOptions::system, ScriptRequest::Run, JOB_DISC_LOAD | JOB_DISC_PUT,
     ScriptJob::Convert, ScriptJob::Convert, ScriptJob::Convert},
    {"--get", nullptr, ScriptRequest::Run, JOB_DISC_GET | JOB_TAPE_GET, ScriptJob::DiscGet,
     ScriptJob::DiscGet, ScriptJob::TapeGet},
    {"--erase", nullptr, ScriptRequest::Run, JOB_DISC_ERASE, ScriptJob::DiscErase,
     ScriptJob::DiscErase, ScriptJob::DiscErase},
    {"--help", nullptr, ScriptRequest::Help, EVERY_JOB, ScriptJob::Convert, ScriptJob::Convert,
     ScriptJob::Convert},
    {"--version", nullptr, ScriptRequest::Version, EVERY_JOB, ScriptJob::Convert,
     ScriptJob::Convert, ScriptJob::Convert},
};

constexpr std::size_t FLAG_COUNT = std::size(FLAG_OPTIONS);

// What the reading of the arguments needs beyond the request: which flags were given,
// in the order of FLAG_OPTIONS.
using FlagsGiven = std::array<bool, FLAG_COUNT>;

// The match is exact, so an abbreviation such as --loa is not found. The result points into the
// table itself, not at a copy; readOption needs that to work out the row number of a flag.
template <typename Option, std::size_t count>
const Option* findOption(const Option (&table)[count], std::string_view name) {
    for (const Option& option : table) {
        if (option.name == name) return &option;
    }
    return nullptr;
}

// "data ou/or system", "44100, 48000 ou/or 22050", "tsv ou/or rien/nothing": the
// values `words` lists, the empty one as nothing.
std::string wordList(std::span<const std::string_view> words) {
    std::string list;
    for (std::size_t index = 0; index < words.size(); ++index) {
        // The separator is put before a word, so the first one gets none. With two words, index 1
        // is already the last (1 + 1 == 2) and gets " ou/or "; with three it gets a comma.
        if (index > 0) list += index + 1 == words.size() ? " ou/or " : ", ";
        list += words[index].empty() ? "rien/nothing" : words[index];
    }
    return list;
}

// Stores a copy of `value` if the option accepts it. `argument` only serves the messages: after
// "--speed 1500" it is the value, since readOption has moved on to it, and the line reads "1500 :
// 1000 ou/or 2000".
bool takeText(const TextOption& option, std::string_view argument, std::string_view value,
              ScriptOptions& options, std::string& message) {
    // An empty value is left to the next test, whatever the words are: "--speed=" is answered as a
    // missing value rather than a wrong one, and --format or --cat given alone goes through.
    if (!option.words.empty() && !value.empty() &&
        std::find(option.words.begin(), option.words.end(), value) == option.words.end()) {
        message =
            formatText("%s : %s\n", std::string(argument).c_str(), wordList(option.words).c_str());
        return false;
    }
    if (!option.valueOptional && value.empty()) {
        message =
            formatText("%s : valeur manquante/value missing\n", std::string(argument).c_str());
        return false;
    }
    // An empty value is stored too. That makes the optional hold something, which is how
    // selectedJobs sees that --cat was given alone.
    options.*option.field = std::string(value);
    return true;
}

// The value of an option that takes one, from "--name=value" or the next argument.
bool nextValue(int argumentCount, const char* const* arguments, int& index, std::size_t equals,
               std::string_view& value, std::string& message) {
    const std::string_view argument = arguments[index];
    if (equals != std::string_view::npos) {
        // The cut is at the first "=", so the value may hold others: --disc=a=b.dsk names a=b.dsk.
        // "--load=" gives an empty value here, refused later by parseOptionValue.
        value = argument.substr(equals + 1);
        return true;
    }
    // Tested before the index moves, so that the last argument is not read past.
    if (index + 1 == argumentCount) {
        message = formatText("%s : valeur manquante/value missing\n", arguments[index]);
        return false;
    }
    // Moves the caller's index too; otherwise readArguments would take the value for a file name
    // on its next turn. The argument is taken whatever it looks like: in "--load --force", --force
    // is read as the address and refused as not a number.
    value = arguments[++index];
    return true;
}

// Reads one option at `index` (moving past its value when it takes the next argument).
ScriptRequest readOption(int argumentCount, const char* const* arguments, int& index,
                         ScriptOptions& options, FlagsGiven& given, std::string& message) {
    const std::string_view argument = arguments[index];
    const std::size_t equals = argument.find('=');
    // Without "=", `equals` is npos and substr returns the whole argument.
    const std::string_view name = argument.substr(0, equals);
    std::string_view value;
    // No name stands in two tables, so the order of the three searches does not matter. A name
    // added to two of them would be found in the first one searched.
    if (const ValueOption* option = findOption(VALUE_OPTIONS, name)) {
        if (!nextValue(argumentCount, arguments, index, equals, value, message) ||
            !takeValue(*option, value, options, message)) {
            return ScriptRequest::WrongUsage;
        }
        return ScriptRequest::Run;
    }
    if (const TextOption* option = findOption(TEXT_OPTIONS, name)) {
        // The next argument is never taken for these options, as it could be a file name. In
        // "--cat tsv", tsv becomes a file name, and checkNames then refuses it because a listing
        // takes none; the value has to be written --cat=tsv.
        if (option->valueOptional) {
            if (equals != std::string_view::npos) value = argument.substr(equals + 1);
        } else if (!nextValue(argumentCount, arguments, index, equals, value, message)) {
            return ScriptRequest::WrongUsage;
        }
        return takeText(*option, arguments[index], value, options, message)
                   ? ScriptRequest::Run
                   : ScriptRequest::WrongUsage;
    }
    const FlagOption* flag = findOption(FLAG_OPTIONS, name);
    if (flag == nullptr) {
        message = formatText("%s : option inconnue/unknown option (gorbel --help)\n",
                             std::string(name).c_str());
        return ScriptRequest::WrongUsage;
    }
    if (equals != std::string_view::npos) {
        // argument.data() can go to %s because the view covers a whole zero-terminated argument.
        // `name` stops at the "=", so it is copied into a string before it is printed.
        message = formatText("%s : cette option ne prend pas de valeur/takes no value\n",
                             argument.data());
        return ScriptRequest::WrongUsage;
    }
    // The distance from the start of the table is the row number: --info, the second row, sets
    // given[1]. A repeated flag sets the same entry again and so counts once.
    given[static_cast<std::size_t>(flag - FLAG_OPTIONS)] = true;
    if (flag->field != nullptr) options.*flag->field = true;
    return flag->request;
}

// Reads options (anywhere before "--") and file names; --help and --version end
// the reading where they stand.
ScriptRequest readArguments(int argumentCount, const char* const* arguments, ScriptOptions& options,
                            FlagsGiven& given, std::string& message) {
    bool optionsEnded = false;
    // Argument 0 is the program's name. readOption may advance `index` by one more, over a value.
    for (int index = 1; index < argumentCount; ++index) {
        const std::string_view argument = arguments[index];
        // Two dashes make an option, so "-x" or a lone "-" is a file name.
        if (optionsEnded || !argument.starts_with("--")) {
            options.files.emplace_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        const ScriptRequest request =
            readOption(argumentCount, arguments, index, options, given, message);
        // The first result other than Run wins: "--help --bad" shows the help, while "--bad
        // --help" is wrong usage.
        if (request != ScriptRequest::Run) return request;
    }
    return ScriptRequest::Run;
}

// Calls `visit` with the name and the jobs of every option given, in the order of
// the tables, until it returns true.
template <typename Visit>
void forEachGiven(const ScriptOptions& options, const FlagsGiven& given, Visit visit) {
    // Numbers and texts count as given when their optional holds a value, flags when their entry
    // in `given` is set. Each stop is a return, not a break, so that no later table is visited
    // either.
    for (const ValueOption& option : VALUE_OPTIONS) {
        if ((options.*option.field).has_value() && visit(option.name, option.jobs)) return;
    }
    for (const TextOption& option : TEXT_OPTIONS) {
        if ((options.*option.field).has_value() && visit(option.name, option.jobs)) return;
    }
    for (std::size_t index = 0; index < FLAG_COUNT; ++index) {
        const FlagOption& option = FLAG_OPTIONS[index];
        if (given[index] && option.request == ScriptRequest::Run &&
            visit(option.name, option.jobs)) {
            return;
        }
    }
}

// The jobs of the images the options name: a disc's, a tape's, or a PC file's.
unsigned familyOf(const ScriptOptions& options) {
    // A tape would hide a disc if both were named; findJob refuses that pair before anything asks
    // for the family.
    return options.tape ? TAPE_JOBS : options.disc ? DISC_JOBS : FILE_JOBS;
}

// The line for the option `name`, going with `jobs`, given where it goes with none
// of the jobs: the images it needs, or the one it does not go with.
std::string wrongPlace(const ScriptOptions& options, std::string_view name, unsigned jobs) {
    const std::string option(name);
    // If the option has no use on PC files nor on the image named, it belongs to the other kind of
    // image: --speed with --disc gives "seulement avec/only with --tape". If it does have a use on
    // PC files, the image is what stands in its way, so the image is named instead, as for --user
    // with --tape.
    if ((jobs & FILE_JOBS) != 0 || options.disc || options.tape) {
        if ((jobs & FILE_JOBS) == 0 && (jobs & familyOf(options)) == 0) {
            return formatText("%s : seulement avec/only with %s\n", option.c_str(),
                              options.tape ? "--disc" : "--tape");
        }
        return formatText("%s : pas avec/not with %s\n", option.c_str(),
                          options.tape ? "--tape" : "--disc");
    }
    // Reached when no image is named and the option needs one. The mask tells which: --as goes
    // with both kinds, --erase with --disc, --wav with --tape.
    const bool disc = (jobs & DISC_JOBS) != 0;
    const bool tape = (jobs & TAPE_JOBS) != 0;
    return formatText("%s : seulement avec/only with %s\n", option.c_str(),
                      disc && tape ? "--disc ou/or --tape"
                      : disc       ? "--disc"
                                   : "--tape");
}

// An option that selects a job: its name and the jobs it goes with.
struct Selector {
    // Views the name held by the option tables, so it stays valid after selectedJobs returns.
    std::string_view name;
    unsigned jobs;
};

// Used when neither --load nor a selecting option was given. The lists are fixed texts, not drawn
// from the tables, so a new job has to be added here by hand.
std::string missingJob(const ScriptOptions& options) {
    if (options.tape) {
        return "il manque/missing : --load, --put, --cat, --get ou/or --wav (gorbel --help)\n";
    }
    return options.disc ? "il manque/missing : --load, --put, --cat, --get, --info, --erase "
                          "ou/or --format (gorbel --help)\n"
                        : "il manque/missing : --load, --info ou/or --strip (gorbel --help)\n";
}

// The text options that select a job, and the job: elsewhere and with --tape.
struct TextSelector {
    std::string_view name;
    ScriptJob job;
    ScriptJob tapeJob;
};

// Each name has to be a row of TEXT_OPTIONS, because selectedJobs uses the result of findOption
// without a null test. --format has DiscFormat in both columns: with --tape it still selects that
// job, and checkOptionsFit then reports that --tape does not go with it.
constexpr TextSelector TEXT_SELECTORS[] = {
    {"--format", ScriptJob::DiscFormat, ScriptJob::DiscFormat},
    {"--cat", ScriptJob::DiscCat, ScriptJob::TapeCat},
    {"--wav", ScriptJob::TapeWav, ScriptJob::TapeWav},
};

// The jobs that the options select, each with the option that names it.
std::vector<Selector> selectedJobs(const ScriptOptions& options, const FlagsGiven& given,
                                   ScriptJob& job) {
    // All the selections are kept, not just the first, so that findJob can name two that clash.
    // Flags are gathered before texts: "--cat --put" is reported as "--put, --cat".
    std::vector<Selector> selectors;
    for (std::size_t index = 0; index < FLAG_COUNT; ++index) {
        const FlagOption& option = FLAG_OPTIONS[index];
        const ScriptJob selected = options.tape   ? option.tapeJob
                                   : options.disc ? option.discJob
                                                  : option.job;
        if (!given[index] || selected == ScriptJob::Convert) continue;
        selectors.push_back({option.name, option.jobs});
        // Written only for an option that selects a job, so `job` keeps the caller's value when
        // the list stays empty. With several selections it holds the last one, but findJob refuses
        // that case.
        job = selected;
    }
    for (const TextSelector& text : TEXT_SELECTORS) {
        const TextOption* option = findOption(TEXT_OPTIONS, text.name);
        // Tests that the option was given, not that its text has content; --cat alone holds an
        // empty text and still selects the listing.
        if (!(options.*option->field)) continue;
        selectors.push_back({option->name, option->jobs});
        job = options.tape ? text.tapeJob : text.job;
    }
    return selectors;
}

// The job that the options select, or false with one line in `message`; `selector`
// is the option that names it.
bool findJob(const ScriptOptions& options, const FlagsGiven& given, ScriptJob& job,
             std::string& selector, std::string& message) {
    // Has to come before the selection, where a tape takes precedence over a disc and the disc
    // would be passed over without a word.
    if (options.disc && options.tape) {
        message = "--disc, --tape : pas ensemble/not together\n";
        return false;
    }
    const std::vector<Selector> selectors = selectedJobs(options, given, job);
    if (selectors.size() > 1) {
        message = formatText("%s, %s : une seule à la fois/only one at a time\n",
                             std::string(selectors[0].name).c_str(),
                             std::string(selectors[1].name).c_str());
        return false;
    }
    if (selectors.empty()) {
        // --load names a job only when nothing else does. Next to a selecting option it is left
        // for checkOptionsFit to refuse: "--load=4000 --info" gives "--load : pas avec/not with
        // --info".
        if (!options.load) {
            message = missingJob(options);
            return false;
        }
        job = options.tape   ? ScriptJob::TapeLoad
              : options.disc ? ScriptJob::DiscLoad
                             : ScriptJob::Convert;
        selector = "--load";
        return true;
    }
    selector = selectors.front().name;
    // A disc or tape job with no image named. checkOptionsFit would let it pass, since --erase
    // does fit DiscErase, and the job would go on without a disc. With an image named, the row of
    // --disc or --tape catches a job of the wrong kind.
    if (!options.disc && !options.tape && (jobBit(job) & FILE_JOBS) == 0) {
        message = wrongPlace(options, selector, selectors.front().jobs);
        return false;
    }
    return true;
}

// Every option given goes with `job`.
bool checkOptionsFit(const ScriptOptions& options, const FlagsGiven& given, ScriptJob job,
                     const std::string& selector, std::string& message) {
    // Returning true stops at the first option that does not fit, so one line is reported even if
    // several are wrong.
    forEachGiven(options, given, [&](std::string_view name, unsigned jobs) {
        if ((jobs & jobBit(job)) != 0) return false;
        // An option of another kind of image, or of none.
        message = (jobs & familyOf(options)) == 0
                      ? wrongPlace(options, name, jobs)
                      : formatText("%s : pas avec/not with %s\n", std::string(name).c_str(),
                                   selector.c_str());
        return true;
    });
    // The message doubles as the result, so it has to be empty on entry, back to the string that
    // the caller gives to readScriptOptions.
    return message.empty();
}

// How many file names each job takes.
struct NameCount {
    // Both bounds are included.
    std::size_t least;
    std::size_t most;
};

NameCount namesTaken(ScriptJob job) {
    // The largest std::size_t, which no number of names can exceed, so the test for too many never
    // holds.
    constexpr std::size_t ANY = static_cast<std::size_t>(-1);
    switch (job) {
        case ScriptJob::Convert:
        case ScriptJob::Strip:
        case ScriptJob::TapeGet:
            return {1, 2};
        case ScriptJob::DiscCat:
        case ScriptJob::DiscFormat:
        case ScriptJob::TapeCat:
        case ScriptJob::TapeWav:
            return {0, 0};
        case ScriptJob::Info:
        case ScriptJob::DiscLoad:
        case ScriptJob::DiscPut:
        case ScriptJob::DiscGet:
        case ScriptJob::DiscInfo:
        case ScriptJob::DiscErase:
        case ScriptJob::TapeLoad:
        case ScriptJob::TapePut:
            // These jobs share the return after the switch. A job missing from the labels would
            // get there too, and take one name or more.
            break;
    }
    return {1, ANY};
}

bool checkNames(const ScriptOptions& options, std::string& message) {
    const NameCount count = namesTaken(options.job);
    if (options.files.size() < count.least) {
        message = "il manque le nom du fichier/the file name is missing\n";
        return false;
    }
    if (options.files.size() > count.most) {
        // The entry at `most` is the first name beyond the limit, and it exists because the size
        // is larger: with --strip a b c, `most` is 2 and c is named.
        message = formatText("%s : nom de fichier en trop/one file name too many\n",
                             options.files[count.most].c_str());
        return false;
    }
    // A separate test because the jobs that accept --as take many names, while --as gives just
    // one.
    if (options.as && options.files.size() > 1) {
        message = "--as : un seul fichier à la fois/one file at a time\n";
        return false;
    }
    return true;
}

// The combination of options and the number of names that each use allows.
bool checkWholeRequest(ScriptOptions& options, const FlagsGiven& given, std::string& message) {
    std::string selector;
    // findJob writes options.job and `selector`, which checkOptionsFit then reads; the ||
    // guarantees this order and stops at the first failure, so its message is not replaced.
    if (!findJob(options, given, options.job, selector, message) ||
        !checkOptionsFit(options, given, options.job, selector, message)) {
        return false;
    }
    // Cannot be tested while reading, because --disc may come after --user. --user=10, which is
    // 16, is valid for a PC file and refused here for a disc. The F in the message is fixed text
    // and has to follow USER_MAX.
    if (options.disc && options.user && *options.user > USER_MAX) {
        message = formatText("--user=%X : plus grand que/greater than F sur un disque/on a disc\n",
                             *options.user);
        return false;
    }
    return checkNames(options, message);
}

}  // namespace

// Reads a hexadecimal number with at most one prefix: "&0x40" fails on its x. `value` is written
// only when the result is Valid.
ValueResult parseOptionValue(std::string_view text, std::uint32_t maximum, std::uint32_t& value) {
    if (text.starts_with("&") || text.starts_with("#")) {
        text.remove_prefix(1);
    } else if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
    }
    // Catches a prefix standing alone, such as "&" or "0x", as well as an empty text.
    if (text.empty()) return ValueResult::NotANumber;
    // Every character is checked before the width, so "123456789G" is not a number rather than too
    // wide. Signs and spaces are refused here as well.
    for (const char character : text) {
        if (!isHexDigit(character)) return ValueResult::NotANumber;
    }
    // Leading zeros do not widen a value; past 8 digits parseHex would wrap around.
    const std::size_t firstSignificant = text.find_first_not_of('0');
    // Nine characters such as "000004000" become "4000" and are accepted. A text of zeros has no
    // significant digit, so find_first_not_of gives npos and a single "0" is kept.
    std::string digits(firstSignificant == std::string_view::npos ? "0"
                                                                  : text.substr(firstSignificant));
    if (digits.size() > MAX_DIGITS) return ValueResult::TooWide;
    // Eight hexadecimal digits make at most FFFFFFFF, which fits 32 bits, so the cast loses
    // nothing. The limit of the option is tested after: 10000 is 65536, past FFFF.
    const auto number = static_cast<std::uint32_t>(parseHex(digits));
    if (number > maximum) return ValueResult::TooWide;
    value = number;
    return ValueResult::Valid;
}

ScriptRequest readScriptOptions(int argumentCount, const char* const* arguments,
                                ScriptOptions& options, std::string& message) {
    // The braces set every entry to false; flags are only ever switched on after this.
    FlagsGiven given{};
    const ScriptRequest request = readArguments(argumentCount, arguments, options, given, message);
    // A refusal while reading has its message already and goes straight to the return, as do
    // --help and --version, which need neither a job nor a file name.
    if (request == ScriptRequest::Run && !checkWholeRequest(options, given, message)) {
        return ScriptRequest::WrongUsage;
    }
    return request;
}

std::string scriptHelpText() {
    return programBanner(", sans question/no question asked") + std::string(HELP_TEXT);
}
