// The options of scripted use, one table for each kind: hexadecimal values, texts
// and flags. Each row names the jobs it goes with by their rows of JOB_TABLE
// (app/jobs/job_table.hpp). The grammar of a call, which options take the next
// argument and which start a group, is read off these tables: adding an option is
// one row here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/jobs/failure.hpp"
#include "app/jobs/job_table.hpp"
#include "app/jobs/request.hpp"
#include "disc/dsk_image.hpp"
#include "tape/cdt_container.hpp"

inline constexpr unsigned FILE_JOBS = familyJobs(Family::File);
inline constexpr unsigned DISC_JOBS = familyJobs(Family::Disc);
inline constexpr unsigned TAPE_JOBS = familyJobs(Family::Tape);
inline constexpr unsigned EVERY_JOB = FILE_JOBS | DISC_JOBS | TAPE_JOBS;
inline constexpr unsigned LOAD_JOBS = jobBits({Job::Convert, Job::DiscLoad, Job::TapeLoad});
// The jobs that add files to an image, which one call may hold several of.
inline constexpr unsigned TAPE_ADD_JOBS = jobBits({Job::TapeLoad, Job::TapePut, Job::TapeTokenise});
inline constexpr unsigned ADD_JOBS =
    TAPE_ADD_JOBS | jobBits({Job::DiscLoad, Job::DiscPut, Job::DiscTokenise});

// Options whose value is a hexadecimal number up to `maximum`.
struct ValueOption {
    std::string_view name;
    std::uint32_t maximum;
    const char* maximumText;
    std::optional<std::uint32_t> ScriptOptions::*field;
    unsigned jobs;  // the jobs it goes with
};

inline constexpr std::uint32_t OPTION_BYTE_MAXIMUM = 0xFF;
inline constexpr std::uint32_t OPTION_ADDRESS_MAXIMUM = 0xFFFF;

inline constexpr ValueOption VALUE_OPTIONS[] = {
    {"--load", OPTION_ADDRESS_MAXIMUM, "FFFF", &ScriptOptions::load, LOAD_JOBS},
    {"--exec", OPTION_ADDRESS_MAXIMUM, "FFFF", &ScriptOptions::exec, LOAD_JOBS},
    {"--user", OPTION_BYTE_MAXIMUM, "FF", &ScriptOptions::user,
     jobBits({Job::Convert, Job::DiscLoad, Job::DiscPut, Job::DiscGet, Job::DiscInfo,
              Job::DiscErase, Job::DiscTokenise, Job::DiscList})},
    {"--type", OPTION_BYTE_MAXIMUM, "FF", &ScriptOptions::type, LOAD_JOBS},
};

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
inline constexpr std::array<DiscFormat, DISC_GEOMETRIES.size()> OPTION_FORMATS = [] {
    std::array<DiscFormat, DISC_GEOMETRIES.size()> formats{};
    for (std::size_t index = 0; index < formats.size(); ++index) {
        formats[index] = DISC_GEOMETRIES[index].format;
    }
    return formats;
}();
// The empty word: the option given alone (the listing for people).
inline constexpr std::string_view LISTING_WORDS[] = {"tsv", ""};
inline constexpr Listing LISTINGS[] = {Listing::Tsv, Listing::People};
inline constexpr std::string_view SPEED_WORDS[] = {"1000", "2000"};
inline constexpr TapeSpeed SPEEDS[] = {TapeSpeed::Baud1000, TapeSpeed::Baud2000};
inline constexpr std::string_view RATE_WORDS[] = {"44100", "48000", "22050"};
inline constexpr unsigned RATES[] = {44100, 48000, 22050};
inline constexpr std::string_view CHANNEL_WORDS[] = {"left", "right", "mix"};
inline constexpr WavChannel CHANNELS[] = {WavChannel::Left, WavChannel::Right, WavChannel::Mix};
inline constexpr std::string_view BASIC_WORDS[] = {"1.0", "1.1"};
inline constexpr BasicVersion BASIC_VERSIONS[] = {BasicVersion::Basic10, BasicVersion::Basic11};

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

inline constexpr TextOption TEXT_OPTIONS[] = {
    {"--disc", DISC_JOBS, false, {}, storeName<&ScriptOptions::disc>},
    {"--tape", TAPE_JOBS, false, {}, storeName<&ScriptOptions::tape>},
    {"--as",
     jobBits({Job::DiscLoad, Job::DiscPut, Job::TapeLoad, Job::TapePut, Job::DiscTokenise,
              Job::TapeTokenise}),
     false,
     {},
     storeName<&ScriptOptions::as>},
    {"--to", jobBits({Job::DiscGet, Job::TapeGet}), false, {}, storeName<&ScriptOptions::to>},
    {"--format", jobBit(Job::DiscFormat), true, DISC_FORMAT_WORDS,
     storeWord<&ScriptOptions::format, OPTION_FORMATS, DiscFormat::Data>},
    {"--cat", jobBits({Job::DiscCat, Job::TapeCat}), true, LISTING_WORDS,
     storeWord<&ScriptOptions::cat, LISTINGS, Listing::People>},
    {"--speed", jobBits({Job::TapeLoad, Job::TapePut, Job::TapeTokenise}), false, SPEED_WORDS,
     storeWord<&ScriptOptions::speed, SPEEDS, TapeSpeed::Baud2000>},
    {"--wav", jobBit(Job::TapeWav), false, {}, storeName<&ScriptOptions::wav>},
    {"--rate", jobBit(Job::TapeWav), false, RATE_WORDS,
     storeWord<&ScriptOptions::rate, RATES, RATES[0]>},
    {"--text", TAPE_ADD_JOBS, false, {}, storeName<&ScriptOptions::text>},
    {"--cdt", jobBit(Job::TapeCdt), false, {}, storeName<&ScriptOptions::cdt>},
    {"--channel", jobBits({Job::TapeCat, Job::TapeGet, Job::TapeList, Job::TapeCdt, Job::TapeInfo}),
     false, CHANNEL_WORDS, storeWord<&ScriptOptions::channel, CHANNELS, WavChannel::Louder>},
    {"--basic",
     jobBits({Job::Tokenise, Job::List, Job::DiscTokenise, Job::DiscList, Job::TapeTokenise,
              Job::TapeList}),
     false, BASIC_WORDS, storeWord<&ScriptOptions::basic, BASIC_VERSIONS, BasicVersion::Basic11>},
};

// Options that take no value.
struct FlagOption {
    std::string_view name;
    bool ScriptOptions::*field;  // what it sets beyond being given (--force), or none
    ScriptRequest request;
    unsigned jobs;  // the jobs it goes with
};

inline constexpr FlagOption FLAG_OPTIONS[] = {
    {"--force", &ScriptOptions::force, ScriptRequest::Run,
     LOAD_JOBS | jobBits({Job::Strip, Job::DiscPut, Job::DiscGet, Job::DiscErase, Job::DiscFormat,
                          Job::TapePut, Job::TapeGet, Job::TapeWav, Job::TapeCdt, Job::Tokenise,
                          Job::DiscTokenise, Job::TapeTokenise})},
    {"--info", nullptr, ScriptRequest::Run, jobBits({Job::Info, Job::DiscInfo, Job::TapeInfo})},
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
    // Every job takes it, so that a Makefile may give it to all; only warnings and
    // errors are told, and what a job that reads was asked to show.
    {"--quiet", &ScriptOptions::quiet, ScriptRequest::Run, EVERY_JOB},
    {"--help", nullptr, ScriptRequest::Help, EVERY_JOB},
    {"--version", nullptr, ScriptRequest::Version, EVERY_JOB},
};

inline constexpr std::size_t TEXT_OPTION_COUNT = std::size(TEXT_OPTIONS);
inline constexpr std::size_t FLAG_OPTION_COUNT = std::size(FLAG_OPTIONS);

// The row of `table` named `name` (without its "=value"), or null.
template <typename Option, std::size_t count>
constexpr const Option* findOption(const Option (&table)[count], std::string_view name) {
    for (const Option& option : table) {
        if (option.name == name) return &option;
    }
    return nullptr;
}

// How the option `name` takes its value: none (a flag, or no option), only after
// "=" (--format, --cat), or after "=" or as the next argument.
enum class ValueTaking { None, AfterEquals, EqualsOrNext };
ValueTaking valueTaking(std::string_view name);

// True when the option `argument`, as written, takes the next argument as its value.
bool takesNextArgument(std::string_view argument);

// True when the option `name` starts a group of a call: it selects a job that adds
// files to an image.
bool startsGroup(std::string_view name);

// A usage failure (status 2) with its line.
Failure wrongUsage(std::string line);

// The usage failure of the option `argument`, as written, given without its value.
Failure valueMissing(std::string_view argument);

// Keeps the hexadecimal `value` of `option`; fails (status 2) for one that is no
// number or one above the option's maximum.
Check takeValue(const ValueOption& option, std::string_view value, ScriptOptions& options);

// Keeps the text `value` of `option`, given as `argument`; fails (status 2) for a
// word the option does not take, or for a missing value.
Check takeText(const TextOption& option, std::string_view argument, std::string_view value,
               ScriptOptions& options);

enum class ValueResult { Valid, NotANumber, TooWide };

// Returns how the option value `text` reads: hexadecimal digits (either case), after an optional
// prefix as hexNumberDigits takes it (&4000, #4000, 0x4000, &H4000). NotANumber for anything else,
// TooWide when the value is greater than `maximum`; `value` is set only when Valid.
ValueResult parseOptionValue(std::string_view text, std::uint32_t maximum, std::uint32_t& value);
