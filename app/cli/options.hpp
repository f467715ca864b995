// The command line of scripted use: its options, their values and the file names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The jobs of scripted use: on PC files, with --disc on a disc image, or with
// --tape on a tape image.
enum class ScriptJob {
    Convert,
    Info,
    Strip,
    DiscLoad,
    DiscPut,
    DiscCat,
    DiscGet,
    DiscInfo,
    DiscErase,
    DiscFormat,
    TapeLoad,
    TapePut,
    TapeCat,
    TapeGet,
    TapeWav
};

// What the command line asks for; `job` is set once the request is whole.
struct ScriptOptions {
    ScriptJob job = ScriptJob::Convert;
    bool force = false;
    bool strip = false;     // --strip, which --get takes on a disc and on a tape
    bool readOnly = false;  // --put, --load on a disc: the file's attributes
    bool system = false;
    std::optional<std::uint32_t> load;
    std::optional<std::uint32_t> exec;
    std::optional<std::uint32_t> user;
    std::optional<std::uint32_t> type;
    std::optional<std::string> disc;    // the image's name
    std::optional<std::string> as;      // the name on the disc of the one file put
    std::optional<std::string> format;  // "data" or "system" (empty: data)
    std::optional<std::string> tape;    // the tape image's name
    std::optional<std::string> cat;     // the listing: empty for people, "tsv" for scripts
    std::optional<std::string> to;      // the folder --get writes several files into
    std::optional<std::string> speed;   // "1000" or "2000" (baud)
    std::optional<std::string> wav;     // the WAV that --wav writes
    std::optional<std::string> rate;    // "44100", "48000" or "22050" (Hz)
    std::vector<std::string> files;
};

enum class ScriptRequest { Run, Help, Version, WrongUsage };

// Reads `arguments` (the program's own name first): options, each as --name=value
// or --name value, anywhere before a "--" that ends them, and file names. Help or
// Version as soon as --help or --version is read. WrongUsage, with one line in `message`,
// for an unknown option, a missing or wrong value, options that do not go together
// or a wrong number of file names; Run when `options` holds a whole request.
ScriptRequest readScriptOptions(int argumentCount, const char* const* arguments,
                                ScriptOptions& options, std::string& message);

// Returns the text of --help: the uses, every option and the exit statuses.
std::string scriptHelpText();

enum class ValueResult { Valid, NotANumber, TooWide };

// Returns how the option value `text` reads: hexadecimal digits (either case), after an optional
// prefix "&" or "#" (the CPC's notations) or "0x". NotANumber for anything else,
// TooWide when the value is greater than `maximum`; `value` is set only when Valid.
ValueResult parseOptionValue(std::string_view text, std::uint32_t maximum, std::uint32_t& value);
