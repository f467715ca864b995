#include "app/cli/options.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "app/cli/option_tables.hpp"
#include "app/jobs/job_table.hpp"
#include "console/text_format.hpp"
#include "disc/amsdos_disc.hpp"
#include "tape/cdt_container.hpp"

namespace {

// The jobs of each family, in the order of Family.
constexpr unsigned FAMILY_JOBS[] = {FILE_JOBS, DISC_JOBS, TAPE_JOBS};
static_assert(FAMILY_JOBS[static_cast<std::size_t>(Family::Tape)] == TAPE_JOBS);

// What the reading of the arguments needs beyond the request: which text options and
// flags were given, in the order of their tables.
struct OptionsGiven {
    std::array<bool, TEXT_OPTION_COUNT> texts{};
    std::array<bool, FLAG_OPTION_COUNT> flags{};
};

// The value of an option that takes one, from "--name=value" or the next argument.
Check nextValue(int argumentCount, const char* const* arguments, int& index, std::size_t equals,
                std::string_view& value) {
    const std::string_view argument = arguments[index];
    if (equals != std::string_view::npos) {
        value = argument.substr(equals + 1);
        return std::nullopt;
    }
    if (index + 1 == argumentCount) {
        return valueMissing(arguments[index]);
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
    switch (valueTaking(name)) {
        case ValueTaking::EqualsOrNext:
            if (Check failure = nextValue(argumentCount, arguments, index, equals, value)) {
                return failure;
            }
            break;
        case ValueTaking::AfterEquals:
            if (equals != std::string_view::npos) value = argument.substr(equals + 1);
            break;
        case ValueTaking::None:
            break;
    }
    if (const ValueOption* option = findOption(VALUE_OPTIONS, name)) {
        return takeValue(*option, value, options);
    }
    if (const TextOption* option = findOption(TEXT_OPTIONS, name)) {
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
        if (!optionsEnded && argument == END_OF_OPTIONS) {
            optionsEnded = true;
            continue;
        }
        if (optionsEnded || !isOption(argument)) {
            options.files.emplace_back(argument);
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
    for (std::size_t index = 0; index < TEXT_OPTION_COUNT; ++index) {
        if (given.texts[index])
            list.push_back({TEXT_OPTIONS[index].name, TEXT_OPTIONS[index].jobs});
    }
    for (std::size_t index = 0; index < FLAG_OPTION_COUNT; ++index) {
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

// The lines of an option given where it needs `other`, or where `other` excludes it.
std::string onlyWith(std::string_view option, std::string_view other) {
    return formatText("%s : seulement avec/only with %s", std::string(option).c_str(),
                      std::string(other).c_str());
}

std::string notWith(std::string_view option, std::string_view other) {
    return formatText("%s : pas avec/not with %s", std::string(option).c_str(),
                      std::string(other).c_str());
}

// The line for the option `name`, going with `jobs`, given where it goes with none
// of the jobs: the images it needs, or the one it does not go with.
std::string optionOutOfPlace(const ScriptOptions& options, std::string_view name, unsigned jobs) {
    if ((jobs & FILE_JOBS) != 0 || options.disc || options.tape) {
        if ((jobs & FILE_JOBS) == 0 && (jobs & jobsOf(familyNamed(options))) == 0) {
            return onlyWith(name, options.tape ? "--disc" : "--tape");
        }
        return notWith(name, options.tape ? "--tape" : "--disc");
    }
    const bool disc = (jobs & DISC_JOBS) != 0;
    const bool tape = (jobs & TAPE_JOBS) != 0;
    return onlyWith(name, disc && tape ? "--disc ou/or --tape" : disc ? "--disc" : "--tape");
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
    for (std::size_t index = 0; index < FLAG_OPTION_COUNT; ++index) {
        const FlagOption& option = FLAG_OPTIONS[index];
        const Job job = jobSelected(option.name, option.jobs, family);
        if (given.flags[index] && job != Job::None)
            selectors.push_back({option.name, option.jobs, job});
    }
    for (std::size_t index = 0; index < TEXT_OPTION_COUNT; ++index) {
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
        return wrongUsage(notWith(option.name, selector));
    }
    return std::nullopt;
}

Check checkNames(const ScriptOptions& options) {
    const JobRow& row = jobRow(options.job);
    const std::string selector(row.selector);
    if (options.files.size() < row.leastNames) {
        return wrongUsage(
            formatText("%s : il manque le nom du fichier/the file name is missing (gorbel --help)",
                       selector.c_str()));
    }
    if (options.files.size() > row.mostNames) {
        // Most often an option written after "--", or a name too many for the job.
        const char* extra = options.files[row.mostNames].c_str();
        const std::string count =
            row.mostNames == 0 ? formatText("%s n'en prend aucun/%s takes none", selector.c_str(),
                                            selector.c_str())
                               : formatText("%s en prend %u au plus/%s takes %u at most",
                                            selector.c_str(), static_cast<unsigned>(row.mostNames),
                                            selector.c_str(), static_cast<unsigned>(row.mostNames));
        return wrongUsage(formatText(
            "%s : nom de fichier en trop/one file name too many : %s (les options vont avant "
            "--/options go before --)",
            extra, count.c_str()));
    }
    if (options.as && options.files.size() > 1) {
        // What to write instead: a group for each file, with its own --as.
        return wrongUsage(formatText(
            "--as : un seul fichier à la fois/one file at a time (%s --as=NOM/NAME %s %s ...)",
            std::string(jobRow(options.job).selector).c_str(), options.files[0].c_str(),
            std::string(jobRow(options.job).selector).c_str()));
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

// A call's arguments split at the options that start a group: those before the first
// group, which every group takes, and each group's own, in order.
struct CallParts {
    std::vector<const char*> whole;
    std::vector<std::vector<const char*>> groups;
    bool fresh = false;                      // --new given
    bool image = false;                      // --disc or --tape given: groups only go on one
    std::vector<const char*> format;         // --format[=FORMAT], which --new takes
    const char* fileBeforeGroups = nullptr;  // a file name before the first group
    std::size_t titles = 0;                  // how many --text, which a call takes once
};

CallParts splitCall(int argumentCount, const char* const* arguments) {
    CallParts parts;
    std::vector<const char*>* current = &parts.whole;
    bool optionsEnded = false;
    for (int index = 1; index < argumentCount; ++index) {
        const std::string_view argument = arguments[index];
        const std::string_view name = argument.substr(0, argument.find('='));
        if (!optionsEnded && argument == END_OF_OPTIONS) optionsEnded = true;
        if (optionsEnded || !isOption(argument)) {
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
        if (name == "--text") ++parts.titles;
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

// True when --force comes before the first group of the call, where it acts on the
// image; a group's own acts on its files alone.
bool forcedBeforeGroups(const char* program, const CallParts& parts) {
    std::vector<const char*> arguments{program};
    arguments.insert(arguments.end(), parts.whole.begin(), parts.whole.end());
    ScriptOptions call;
    OptionsGiven given;
    return !readArguments(static_cast<int>(arguments.size()), arguments.data(), call, given) &&
           call.force;
}

// The refusal of a call that gives its title twice, where one would be dropped.
Check oneTitle(const CallParts& parts) {
    if (parts.titles < 2) return std::nullopt;
    return wrongUsage("--text : un seul titre par appel/one title per call");
}

// Reads the groups of a call of several jobs that add files (or one with --new) into
// `groups`: each group a whole request made of the options before the first group
// and its own, all on one image, each with the call's --new, --format and the
// --force that acts on the image.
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
        if (!parts.fresh) return wrongUsage(onlyWith("--format", "--new"));
        const std::string_view argument = format;
        const std::size_t equals = argument.find('=');
        const std::string_view value =
            equals == std::string_view::npos ? std::string_view{} : argument.substr(equals + 1);
        if (Check failure =
                takeText(*findOption(TEXT_OPTIONS, "--format"), argument, value, call)) {
            return failure;
        }
    }
    const bool forceImage = forcedBeforeGroups(program, parts);
    for (ScriptOptions& group : groups) {
        group.fresh = parts.fresh;
        group.format = call.format;
        group.forceImage = forceImage;
    }
    return oneTitle(parts);
}

}  // namespace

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
    options.forceImage = options.force;
    if (Check failure = checkWholeRequest(options, given)) return failure;
    return oneTitle(parts);
}

bool isScriptedCall(int argumentCount, const char* const* arguments) {
    for (int index = 1; index < argumentCount; ++index) {
        const std::string_view argument = arguments[index];
        if (argument == END_OF_OPTIONS) return false;
        if (isOption(argument)) return true;
    }
    return false;
}
