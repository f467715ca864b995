// What a scripted call asks for: the job and the values of its options, as the
// option tables (app/cli/options.hpp) read them and the jobs take them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "basic/basic_tokens.hpp"
#include "disc/dsk_image.hpp"
#include "tape/cdt_container.hpp"
#include "tape/wav_reader.hpp"

// The jobs of scripted use: on PC files, with --disc on a disc image, or with
// --tape on a tape image; each is a row of JOB_TABLE (app/jobs/job_table.hpp), in
// this order. None, last, is no job.
enum class Job {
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
    TapeWav,
    Tokenise,
    List,
    DiscTokenise,
    DiscList,
    TapeTokenise,
    TapeList,
    TapeCdt,
    TapeInfo,
    None
};
inline constexpr std::size_t JOB_COUNT = static_cast<std::size_t>(Job::None);

enum class ScriptRequest { Run, Help, Version };

// The listings of --cat: for people, or for scripts (--cat=tsv).
enum class Listing { People, Tsv };

// What the command line asks for; `job` is set once the request is whole.
struct ScriptOptions {
    ScriptRequest request = ScriptRequest::Run;
    Job job = Job::None;
    bool force = false;
    // --force where it acts on the image itself (a file there that is no image, one
    // of several names): anywhere in a call of one job, before the first group in a
    // call of groups, whose own --force acts on their files only.
    bool forceImage = false;
    bool strip = false;     // --strip, which --get takes on a disc and on a tape
    bool readOnly = false;  // --put, --load on a disc: the file's attributes
    bool system = false;
    bool quiet = false;  // --quiet: no line that tells what a write did
    std::optional<std::uint32_t> load;
    std::optional<std::uint32_t> exec;
    std::optional<std::uint32_t> user;
    std::optional<std::uint32_t> type;
    std::optional<std::string> disc;  // the image's name
    std::optional<std::string> as;    // the name on the disc of the one file put
    std::optional<DiscFormat> format;
    std::optional<std::string> tape;  // the tape image's name
    std::optional<Listing> cat;
    std::optional<std::string> to;  // the folder --get writes several files into
    std::optional<TapeSpeed> speed;
    std::optional<std::string> wav;     // the WAV that --wav writes
    std::optional<unsigned> rate;       // in Hz
    std::optional<std::string> cdt;     // the .cdt that --cdt writes of a recording
    std::optional<WavChannel> channel;  // of a stereo recording read as a tape
    bool fresh = false;                 // --new: the image made anew from the call's files
    std::optional<std::string> text;    // --text: the tape's title, before the call's files
    std::optional<BasicVersion> basic;  // --basic: the BASIC of --tokenise and --list
    std::vector<std::string> files;
};
