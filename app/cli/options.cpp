#include "app/cli/options.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/jobs/job_table.hpp"
#include "console/hex_parse.hpp"
#include "console/text_format.hpp"
#include "disc/amsdos_disc.hpp"
#include "disc/dsk_image.hpp"
#include "tape/cdt_container.hpp"

namespace {

constexpr std::uint32_t BYTE_MAXIMUM = 0xFF;
constexpr std::uint32_t ADDRESS_MAXIMUM = 0xFFFF;
// More digits than parseHex reads without wrapping around.
constexpr std::size_t MAX_DIGITS = 8;

constexpr unsigned FILE_JOBS = familyJobs(Family::File);
constexpr unsigned DISC_JOBS = familyJobs(Family::Disc);
constexpr unsigned TAPE_JOBS = familyJobs(Family::Tape);
// The jobs of each family, in the order of Family.
constexpr unsigned FAMILY_JOBS[] = {FILE_JOBS, DISC_JOBS, TAPE_JOBS};
static_assert(FAMILY_JOBS[static_cast<std::size_t>(Family::Tape)] == TAPE_JOBS);
constexpr unsigned EVERY_JOB = FILE_JOBS | DISC_JOBS | TAPE_JOBS;
constexpr unsigned LOAD_JOBS = jobBits({Job::Convert, Job::DiscLoad, Job::TapeLoad});
// The jobs that add files to an image, which one call may hold several of.
constexpr unsigned TAPE_ADD_JOBS = jobBits({Job::TapeLoad, Job::TapePut, Job::TapeTokenise});
constexpr unsigned ADD_JOBS =
    TAPE_ADD_JOBS | jobBits({Job::DiscLoad, Job::DiscPut, Job::DiscTokenise});

Failure wrongUsage(std::string line) { return {ExitStatus::WrongUsage, std::move(line)}; }

struct ValueOption {
    std::string_view name;
    std::uint32_t maximum;
    const char* maximumText;
    std::optional<std::uint32_t> ScriptOptions::*field;
    unsigned jobs;  // the jobs it goes with
};

constexpr ValueOption VALUE_OPTIONS[] = {
    {"--load", ADDRESS_MAXIMUM, "FFFF", &ScriptOptions::load, LOAD_JOBS},
    {"--exec", ADDRESS_MAXIMUM, "FFFF", &ScriptOptions::exec, LOAD_JOBS},
    {"--user", BYTE_MAXIMUM, "FF", &ScriptOptions::user,
     jobBits({Job::Convert, Job::DiscLoad, Job::DiscPut, Job::DiscGet, Job::DiscInfo,
              Job::DiscErase, Job::DiscTokenise, Job::DiscList})},
    {"--type", BYTE_MAXIMUM, "FF", &ScriptOptions::type, LOAD_JOBS},
};

Check takeValue(const ValueOption& option, std::string_view value, ScriptOptions& options) {
    std::uint32_t number = 0;
    const std::string written = std::string(option.name) + "=" + std::string(value);
    switch (parseOptionValue(value, option.maximum, number)) {
        case ValueResult::Valid:
            options.*option.field = number;
            return std::nullopt;
        case ValueResult::NotANumber:
            return wrongUsage(formatText("%s : pas un nombre hexadécimal/not a hexadecimal number",
                                         written.c_str()));
        case ValueResult::TooWide:
            break;
    }
    return wrongUsage(
        formatText("%s : plus grand que/greater than %s", written.c_str(), option.maximumText));
}

// Options whose value is a text: a name, or one of the words of their own, which
// `store` keeps typed. `store` takes the index of the word given in `words`, or
// words.size() for the option given alone.
struct TextOption {
    std::string_view name;
    unsigned jobs;       // the jobs it goes with
    bool valueOptional;  // given alone, or with its value after "=" only (--format)
    std::span<const std::string_view> words;  // the values it takes; empty: any
    void (*store)(ScriptOptions& options, std::size_t word, std::string_view value);
};

// The formats in the order of DISC_FORMAT_WORDS.
constexpr std::array<DiscFormat, DISC_GEOMETRIES.size()> FORMATS = [] {
    std::array<DiscFormat, DISC_GEOMETRIES.size()> formats{};
    for (std::size_t index = 0; index < formats.size(); ++index) {
        formats[index] = DISC_GEOMETRIES[index].format;
    }
    return formats;
}();
// The empty word: the option given alone (the listing for people).
constexpr std::string_view LISTING_WORDS[] = {"tsv", ""};
constexpr Listing LISTINGS[] = {Listing::Tsv, Listing::People};
constexpr std::string_view SPEED_WORDS[] = {"1000", "2000"};
constexpr TapeSpeed SPEEDS[] = {TapeSpeed::Baud1000, TapeSpeed::Baud2000};
constexpr std::string_view RATE_WORDS[] = {"44100", "48000", "22050"};
constexpr unsigned RATES[] = {44100, 48000, 22050};

// Keeps in `field` the value of `values` at the index of the word given, or `alone`
// for the option given alone.
template <auto field, const auto& values, auto alone>
void storeWord(ScriptOptions& options, std::size_t word, std::string_view) {
    options.*field = word < std::size(values) ? values[word] : alone;
}

// Keeps the value of a name option in `field`.
template <std::optional<std::string> ScriptOptions::*field>
void storeName(ScriptOptions& options, std::size_t, std::string_view value) {
    options.*field = std::string(value);
}

constexpr TextOption TEXT_OPTIONS[] = {
    {"--disc", DISC_JOBS, false, {}, storeName<&ScriptOptions::disc>},
    {"--tape", TAPE_JOBS, false, {}, storeName<&ScriptOptions::tape>},
    {"--as",
     jobBits({Job::DiscLoad, Job::DiscPut, Job::TapeLoad, Job::TapePut, Job::DiscTokenise,
              Job::TapeTokenise}),
     false,
     {},
     storeName<&ScriptOptions::as>},
    {"--to", jobBit(Job::DiscGet), false, {}, storeName<&ScriptOptions::to>},
    {"--format", jobBit(Job::DiscFormat), true, DISC_FORMAT_WORDS,
     storeWord<&ScriptOptions::format, FORMATS, DiscFormat::Data>},
    {"--cat", jobBits({Job::DiscCat, Job::TapeCat}), true, LISTING_WORDS,
     storeWord<&ScriptOptions::cat, LISTINGS, Listing::People>},
    {"--speed", jobBits({Job::TapeLoad, Job::TapePut, Job::TapeTokenise}), false, SPEED_WORDS,
     storeWord<&ScriptOptions::speed, SPEEDS, TapeSpeed::Baud2000>},
    {"--wav", jobBit(Job::TapeWav), false, {}, storeName<&ScriptOptions::wav>},
    {"--rate", jobBit(Job::TapeWav), false, RATE_WORDS,
     storeWord<&ScriptOptions::rate, RATES, RATES[0]>},
    {"--text", TAPE_ADD_JOBS, false, {}, storeName<&ScriptOptions::text>},
};

struct FlagOption {
    std::string_view name;
    bool ScriptOptions::*field;  // what it sets beyond being given (--force), or none
    ScriptRequest request;
    unsigned jobs;  // the jobs it goes with
};

constexpr FlagOption FLAG_OPTIONS[] = {
    {"--force", &ScriptOptions::force, ScriptRequest::Run,
     LOAD_JOBS | jobBits({Job::Strip, Job::DiscPut, Job::DiscGet, Job::DiscErase, Job::DiscFormat,
                          Job::TapePut, Job::TapeGet, Job::TapeWav, Job::Tokenise,
                          Job::DiscTokenise, Job::TapeTokenise})},
    {"--info", nullptr, ScriptRequest::Run, jobBits({Job::Info, Job::DiscInfo})},
    // On a disc or a tape it only says how --get writes the files.
    {"--strip", &ScriptOptions::strip, ScriptRequest::Run,
     jobBits({Job::Strip, Job::DiscGet, Job::TapeGet})},
    {"--put", nullptr, ScriptRequest::Run, jobBits({Job::DiscPut, Job::TapePut})},
    {"--read-only", &ScriptOptions::readOnly, ScriptRequest::Run,
     jobBits({Job::DiscLoad, Job::DiscPut})},
    {"--system", &ScriptOptions::system, ScriptRequest::Run,
     jobBits({Job::DiscLoad, Job::DiscPut})},
    {"--get", nullptr, ScriptRequest::Run, jobBits({Job::DiscGet, Job::TapeGet})},
    {"--erase", nullptr, ScriptRequest::Run, jobBit(Job::DiscErase)},
    {"--tokenise", nullptr, ScriptRequest::Run,
     jobBits({Job::Tokenise, Job::DiscTokenise, Job::TapeTokenise})},
    {"--list", nullptr, ScriptRequest::Run, jobBits({Job::List, Job::DiscList, Job::TapeList})},
    {"--new", &ScriptOptions::fresh, ScriptRequest::Run, ADD_JOBS},
    {"--help", nullptr, ScriptRequest::Help, EVERY_JOB},
    {"--version", nullptr, ScriptRequest::Version, EVERY_JOB},
};

constexpr std::size_t TEXT_COUNT = std::size(TEXT_OPTIONS);
constexpr std::size_t FLAG_COUNT = std::size(FLAG_OPTIONS);

// What the reading of the arguments needs beyond the request: which text options and
// flags were given, in the order of their tables.
struct OptionsGiven {
    std::array<bool, TEXT_COUNT> texts{};
    std::array<bool, FLAG_COUNT> flags{};
};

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
        if (index > 0) list += index + 1 == words.size() ? " ou/or " : ", ";
        list += words[index].empty() ? "rien/nothing" : words[index];
    }
    return list;
}

Check takeText(const TextOption& option, std::string_view argument, std::string_view value,
               ScriptOptions& options) {
    const auto word = std::find(option.words.begin(), option.words.end(), value);
    if (!option.words.empty() && !value.empty() && word == option.words.end()) {
        return wrongUsage(
            formatText("%s : %s", std::string(argument).c_str(), wordList(option.words).c_str()));
    }
    if (!option.valueOptional && value.empty()) {
        return wrongUsage(
            formatText("%s : valeur manquante/value missing", std::string(argument).c_str()));
    }
    option.store(options, static_cast<std::size_t>(word - option.words.begin()), value);
    return std::nullopt;
}

// The value of an option that takes one, from "--name=value" or the next argument.
Check nextValue(int argumentCount, const char* const* arguments, int& index, std::size_t equals,
                std::string_view& value) {
    const std::string_view argument = arguments[index];
    if (equals != std::string_view::npos) {
        value = argument.substr(equals + 1);
        return std::nullopt;
    }
    if (index + 1 == argumentCount) {
        return wrongUsage(formatText("%s : valeur manquante/value missing", arguments[index]));
    }
    value = arguments[++index];
    return std::nullopt;
}

// Reads one option at `index` (moving past its value when it takes the next argument).
Check readOption(int argumentCount, const char* const* arguments, int& index,
                 ScriptOptions& options, OptionsGiven& given) {
    const std::string_view argument = arguments[index];
    const std::size_t equals = argument.find('=');
    const std::string_view name = argument.substr(0, equals);
    std::string_view value;
    if (const ValueOption* option = findOption(VALUE_OPTIONS, name)) {
        if (Check failure = nextValue(argumentCount, arguments, index, equals, value)) {
            return failure;
        }
        return takeValue(*option, value, options);
    }
    if (const TextOption* option = findOption(TEXT_OPTIONS, name)) {
        if (option->valueOptional) {
            if (equals != std::string_view::npos) value = argument.substr(equals + 1);
        } else if (Check failure = nextValue(argumentCount, arguments, index, equals, value)) {
            return failure;
        }
        given.texts[static_cast<std::size_t>(option - TEXT_OPTIONS)] = true;
        return takeText(*option, arguments[index], value, options);
    }
    const FlagOption* flag = findOption(FLAG_OPTIONS, name);
    if (flag == nullptr) {
        return wrongUsage(formatText("%s : option inconnue/unknown option (gorbel --help)",
                                     std::string(name).c_str()));
    }
    if (equals != std::string_view::npos) {
        return wrongUsage(
            formatText("%s : cette option ne prend pas de valeur/takes no value", argument.data()));
    }
    given.flags[static_cast<std::size_t>(flag - FLAG_OPTIONS)] = true;
    if (flag->field != nullptr) options.*flag->field = true;
    options.request = flag->request;
    return std::nullopt;
}

// Reads options (anywhere before "--") and file names; --help and --version end
// the reading where they stand.
Check readArguments(int argumentCount, const char* const* arguments, ScriptOptions& options,
                    OptionsGiven& given) {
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
        if (Check failure = readOption(argumentCount, arguments, index, options, given)) {
            return failure;
        }
        if (options.request != ScriptRequest::Run) break;
    }
    return std::nullopt;
}

// An option given: its name and the jobs it goes with.
struct GivenOption {
    std::string_view name;
    unsigned jobs;
};

// The options given that the job may be checked against, in the order of the
// tables: the values, the texts, then the flags.
std::vector<GivenOption> optionsGiven(const ScriptOptions& options, const OptionsGiven& given) {
    std::vector<GivenOption> list;
    for (const ValueOption& option : VALUE_OPTIONS) {
        if ((options.*option.field).has_value()) list.push_back({option.name, option.jobs});
    }
    for (std::size_t index = 0; index < TEXT_COUNT; ++index) {
        if (given.texts[index])
            list.push_back({TEXT_OPTIONS[index].name, TEXT_OPTIONS[index].jobs});
    }
    for (std::size_t index = 0; index < FLAG_COUNT; ++index) {
        const FlagOption& option = FLAG_OPTIONS[index];
        if (given.flags[index] && option.request == ScriptRequest::Run) {
            list.push_back({option.name, option.jobs});
        }
    }
    return list;
}

// The jobs of `family`.
unsigned jobsOf(Family family) { return FAMILY_JOBS[static_cast<std::size_t>(family)]; }

// The family of the images the options name: a disc's, a tape's, or PC files'.
Family familyNamed(const ScriptOptions& options) {
    return options.tape ? Family::Tape : options.disc ? Family::Disc : Family::File;
}

// The line for the option `name`, going with `jobs`, given where it goes with none
// of the jobs: the images it needs, or the one it does not go with.
std::string optionOutOfPlace(const ScriptOptions& options, std::string_view name, unsigned jobs) {
    const std::string option(name);
    if ((jobs & FILE_JOBS) != 0 || options.disc || options.tape) {
        if ((jobs & FILE_JOBS) == 0 && (jobs & jobsOf(familyNamed(options))) == 0) {
            return formatText("%s : seulement avec/only with %s", option.c_str(),
                              options.tape ? "--disc" : "--tape");
        }
        return formatText("%s : pas avec/not with %s", option.c_str(),
                          options.tape ? "--tape" : "--disc");
    }
    const bool disc = (jobs & DISC_JOBS) != 0;
    const bool tape = (jobs & TAPE_JOBS) != 0;
    return formatText("%s : seulement avec/only with %s", option.c_str(),
                      disc && tape ? "--disc ou/or --tape"
                      : disc       ? "--disc"
                                   : "--tape");
}

// The line that lists the selectors of `family`, for a call that gives none.
std::string missingJob(Family family) {
    std::string list;
    std::vector<std::string_view> selectors;
    for (const JobRow& row : JOB_TABLE) {
        if (row.family == family &&
            std::find(selectors.begin(), selectors.end(), row.selector) == selectors.end()) {
            selectors.push_back(row.selector);
        }
    }
    for (std::size_t index = 0; index < selectors.size(); ++index) {
        if (index > 0) list += index + 1 == selectors.size() ? " ou/or " : ", ";
        list += selectors[index];
    }
    return "il manque/missing : " + list + " (gorbel --help)";
}

// The job that the option `name`, going with `jobs`, selects in `family`: the row of
// that family it selects, else none when the option goes with a job of the family
// (--strip, which --get takes), else the first row it selects in another family
// (refused as out of place).
Job jobSelected(std::string_view name, unsigned jobs, Family family) {
    for (const JobRow& row : JOB_TABLE) {
        if (row.selector == name && row.family == family) return row.job;
    }
    if ((jobs & jobsOf(family)) != 0) return Job::None;
    for (const JobRow& row : JOB_TABLE) {
        if (row.selector == name) return row.job;
    }
    return Job::None;
}

// The option that selects the job; --load, which also gives an address, selects only
// where no other does.
struct Selector {
    std::string_view name;
    unsigned jobs;
    Job job;
};

// The jobs that the flags and text options given select, in the order of the tables.
std::vector<Selector> selectedJobs(const ScriptOptions& options, const OptionsGiven& given) {
    const Family family = familyNamed(options);
    std::vector<Selector> selectors;
    for (std::size_t index = 0; index < FLAG_COUNT; ++index) {
        const FlagOption& option = FLAG_OPTIONS[index];
        const Job job = jobSelected(option.name, option.jobs, family);
        if (given.flags[index] && job != Job::None)
            selectors.push_back({option.name, option.jobs, job});
    }
    for (std::size_t index = 0; index < TEXT_COUNT; ++index) {
        const TextOption& option = TEXT_OPTIONS[index];
        const Job job = jobSelected(option.name, option.jobs, family);
        if (given.texts[index] && job != Job::None)
            selectors.push_back({option.name, option.jobs, job});
    }
    return selectors;
}

// The job that the options select, and the option that names it (`selector`).
Check findJob(ScriptOptions& options, const OptionsGiven& given, std::string_view& selector) {
    if (options.disc && options.tape)
        return wrongUsage("--disc, --tape : pas ensemble/not together");
    const Family family = familyNamed(options);
    const std::vector<Selector> selectors = selectedJobs(options, given);
    if (selectors.size() > 1) {
        return wrongUsage(formatText("%s, %s : une seule à la fois/only one at a time",
                                     std::string(selectors[0].name).c_str(),
                                     std::string(selectors[1].name).c_str()));
    }
    if (selectors.empty()) {
        if (!options.load) return wrongUsage(missingJob(family));
        selector = "--load";
        options.job = jobSelected(selector, LOAD_JOBS, family);
        return std::nullopt;
    }
    selector = selectors.front().name;
    options.job = selectors.front().job;
    if (family == Family::File && jobRow(options.job).family != Family::File) {
        return wrongUsage(optionOutOfPlace(options, selector, selectors.front().jobs));
    }
    return std::nullopt;
}

// Every option given goes with the job.
Check checkOptionsFit(const ScriptOptions& options, const OptionsGiven& given,
                      std::string_view selector) {
    for (const GivenOption& option : optionsGiven(options, given)) {
        if ((option.jobs & jobBit(options.job)) != 0) continue;
        // An option of another kind of image, or of none.
        if ((option.jobs & jobsOf(familyNamed(options))) == 0) {
            return wrongUsage(optionOutOfPlace(options, option.name, option.jobs));
        }
        return wrongUsage(formatText("%s : pas avec/not with %s", std::string(option.name).c_str(),
                                     std::string(selector).c_str()));
    }
    return std::nullopt;
}

Check checkNames(const ScriptOptions& options) {
    const JobRow& row = jobRow(options.job);
    if (options.files.size() < row.leastNames) {
        return wrongUsage("il manque le nom du fichier/the file name is missing");
    }
    if (options.files.size() > row.mostNames) {
        return wrongUsage(formatText("%s : nom de fichier en trop/one file name too many",
                                     options.files[row.mostNames].c_str()));
    }
    if (options.as && options.files.size() > 1) {
        return wrongUsage("--as : un seul fichier à la fois/one file at a time");
    }
    return std::nullopt;
}

// True when `text` can be a tape's title: printable ASCII, as every player shows it,
// and no longer than its block holds.
bool isTapeTitle(std::string_view text) {
    return !text.empty() && text.size() <= TEXT_BLOCK_MAX &&
           std::all_of(text.begin(), text.end(),
                       [](char character) { return character >= ' ' && character <= '~'; });
}

// The combination of options and the number of names that each use allows.
Check checkWholeRequest(ScriptOptions& options, const OptionsGiven& given) {
    std::string_view selector;
    if (Check failure = findJob(options, given, selector)) return failure;
    if (Check failure = checkOptionsFit(options, given, selector)) return failure;
    if (options.disc && options.user && *options.user > USER_MAX) {
        return wrongUsage(formatText(
            "--user=%X : plus grand que/greater than F sur un disque/on a disc", *options.user));
    }
    if (options.text && !isTapeTitle(*options.text)) {
        return wrongUsage(
            formatText("--text : 1 à/to %u caractères ASCII imprimables/printable ASCII characters",
                       static_cast<unsigned>(TEXT_BLOCK_MAX)));
    }
    return checkNames(options);
}

// Reads the arguments of one request (the program's own name first) and checks it whole.
Check readRequest(const std::vector<const char*>& arguments, ScriptOptions& options) {
    OptionsGiven given;
    const int count = static_cast<int>(arguments.size());
    if (Check failure = readArguments(count, arguments.data(), options, given)) return failure;
    if (options.request != ScriptRequest::Run) return std::nullopt;
    return checkWholeRequest(options, given);
}

// The options that start a group of a call: each job that adds files.
bool startsGroup(std::string_view name) {
    return name == "--load" || name == "--put" || name == "--tokenise";
}

// True when the option `argument` takes the next argument as its value.
bool takesNextArgument(std::string_view argument) {
    if (argument.find('=') != std::string_view::npos) return false;
    if (findOption(VALUE_OPTIONS, argument) != nullptr) return true;
    const TextOption* option = findOption(TEXT_OPTIONS, argument);
    return option != nullptr && !option->valueOptional;
}

// A call's arguments split at the options that start a group: those before the first
// group, which every group takes, and each group's own, in order.
struct CallParts {
    std::vector<const char*> whole;
    std::vector<std::vector<const char*>> groups;
    bool fresh = false;                      // --new given
    bool image = false;                      // --disc or --tape given: groups only go on one
    std::vector<const char*> format;         // --format[=FORMAT], which --new takes
    const char* fileBeforeGroups = nullptr;  // a file name before the first group
};

CallParts splitCall(int argumentCount, const char* const* arguments) {
    CallParts parts;
    std::vector<const char*>* current = &parts.whole;
    bool optionsEnded = false;
    for (int index = 1; index < argumentCount; ++index) {
        const std::string_view argument = arguments[index];
        const std::string_view name = argument.substr(0, argument.find('='));
        if (!optionsEnded && argument == "--") optionsEnded = true;
        if (optionsEnded || !argument.starts_with("--")) {
            if (current == &parts.whole && !optionsEnded && parts.fileBeforeGroups == nullptr) {
                parts.fileBeforeGroups = arguments[index];
            }
            current->push_back(arguments[index]);
            continue;
        }
        if (name == "--format") {
            parts.format.push_back(arguments[index]);
            continue;
        }
        if (argument == "--new") parts.fresh = true;
        if (name == "--disc" || name == "--tape") parts.image = true;
        if (startsGroup(name)) {
            parts.groups.emplace_back();
            current = &parts.groups.back();
        }
        current->push_back(arguments[index]);
        if (takesNextArgument(argument) && index + 1 < argumentCount) {
            current->push_back(arguments[++index]);
        }
    }
    return parts;
}

// Reads the groups of a call of several jobs that add files (or one with --new) into
// `groups`: each group a whole request made of the options before the first group
// and its own, all on one image, each with the call's --new and --format.
Check readGroups(const char* program, const CallParts& parts, std::vector<ScriptOptions>& groups) {
    for (const std::vector<const char*>& own : parts.groups) {
        std::vector<const char*> arguments{program};
        arguments.insert(arguments.end(), parts.whole.begin(), parts.whole.end());
        arguments.insert(arguments.end(), own.begin(), own.end());
        ScriptOptions group;
        if (Check failure = readRequest(arguments, group)) return failure;
        if (group.request != ScriptRequest::Run) {
            groups.assign(1, group);
            return std::nullopt;
        }
        if ((jobBit(group.job) & ADD_JOBS) == 0) {
            return wrongUsage(formatText(
                "%s : plusieurs ajouts seulement avec/several additions only with --disc ou/or "
                "--tape",
                own.front()));
        }
        if (!groups.empty() &&
            (group.disc != groups.front().disc || group.tape != groups.front().tape)) {
            return wrongUsage("une seule image par appel/one image per call");
        }
        groups.push_back(std::move(group));
    }
    if (parts.fileBeforeGroups != nullptr) {
        return wrongUsage(
            formatText("%s : avant/before --load, --put ou/or --tokenise", parts.fileBeforeGroups));
    }
    ScriptOptions call;
    for (const char* format : parts.format) {
        if (!groups.front().disc) {
            return wrongUsage(
                optionOutOfPlace(groups.front(), "--format", jobBit(Job::DiscFormat)));
        }
        if (!parts.fresh) return wrongUsage("--format : seulement avec/only with --new");
        const std::string_view argument = format;
        const std::size_t equals = argument.find('=');
        const std::string_view value =
            equals == std::string_view::npos ? std::string_view{} : argument.substr(equals + 1);
        if (Check failure =
                takeText(*findOption(TEXT_OPTIONS, "--format"), argument, value, call)) {
            return failure;
        }
    }
    for (ScriptOptions& group : groups) {
        group.fresh = parts.fresh;
        group.format = call.format;
    }
    return std::nullopt;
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

Check readScriptCall(int argumentCount, const char* const* arguments,
                     std::vector<ScriptOptions>& groups) {
    groups.clear();
    const CallParts parts = splitCall(argumentCount, arguments);
    // PC files take one job a call: there, a later --load gives the address again.
    if (parts.image && (parts.groups.size() > 1 || (parts.fresh && !parts.groups.empty()))) {
        return readGroups(arguments[0], parts, groups);
    }
    groups.emplace_back();
    OptionsGiven given;
    ScriptOptions& options = groups.front();
    if (Check failure = readArguments(argumentCount, arguments, options, given)) return failure;
    if (options.request != ScriptRequest::Run) return std::nullopt;
    return checkWholeRequest(options, given);
}

Check readScriptOptions(int argumentCount, const char* const* arguments, ScriptOptions& options) {
    std::vector<ScriptOptions> groups;
    Check failure = readScriptCall(argumentCount, arguments, groups);
    if (!groups.empty()) options = groups.front();
    return failure;
}
