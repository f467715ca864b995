// The one table of the jobs of scripted use: each job is one row, giving its family
// (the kind of file it works on), the option that selects it, how many file names it
// takes and the function that runs it. The option tables (app/cli/option_tables.hpp) name
// jobs by their rows; the dispatch reads the table. Adding a job is one row here and
// one function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string_view>

#include "app/jobs/basic_jobs.hpp"
#include "app/jobs/disc_read.hpp"
#include "app/jobs/disc_write.hpp"
#include "app/jobs/failure.hpp"
#include "app/jobs/file_jobs.hpp"
#include "app/jobs/request.hpp"
#include "app/jobs/tape_jobs.hpp"
#include "app/jobs/tape_read.hpp"

// The kind of file a job works on: PC files, a disc image (--disc), a tape (--tape).
enum class Family { File, Disc, Tape };

inline constexpr std::size_t ANY_NUMBER = SIZE_MAX;

struct JobRow {
    Job job;
    Family family;
    std::string_view selector;  // the option that selects it in its family
    std::size_t leastNames;     // how many file names it takes
    std::size_t mostNames;
    ExitStatus (*run)(const ScriptOptions& options);
};

inline constexpr JobRow JOB_TABLE[] = {
    {Job::Convert, Family::File, "--load", 1, 2, convertFile},
    {Job::Info, Family::File, "--info", 1, ANY_NUMBER, showFileHeaders},
    {Job::Strip, Family::File, "--strip", 1, 2, stripFile},
    {Job::DiscLoad, Family::Disc, "--load", 1, ANY_NUMBER, putOnDisc},
    {Job::DiscPut, Family::Disc, "--put", 1, ANY_NUMBER, putOnDisc},
    {Job::DiscCat, Family::Disc, "--cat", 0, 0, listDisc},
    {Job::DiscGet, Family::Disc, "--get", 1, ANY_NUMBER, getFromDisc},
    {Job::DiscInfo, Family::Disc, "--info", 1, ANY_NUMBER, showDiscHeaders},
    {Job::DiscErase, Family::Disc, "--erase", 1, ANY_NUMBER, eraseOnDisc},
    {Job::DiscFormat, Family::Disc, "--format", 0, 0, formatDisc},
    {Job::TapeLoad, Family::Tape, "--load", 1, ANY_NUMBER, appendToTapeFile},
    {Job::TapePut, Family::Tape, "--put", 1, ANY_NUMBER, appendToTapeFile},
    {Job::TapeCat, Family::Tape, "--cat", 0, 0, listTapeFiles},
    {Job::TapeGet, Family::Tape, "--get", 1, 2, getFromTape},
    {Job::TapeWav, Family::Tape, "--wav", 0, 0, writeTapeWav},
    {Job::Tokenise, Family::File, "--tokenise", 1, 2, tokeniseFile},
    {Job::List, Family::File, "--list", 1, ANY_NUMBER, listFiles},
    {Job::DiscTokenise, Family::Disc, "--tokenise", 1, ANY_NUMBER, putOnDisc},
    {Job::DiscList, Family::Disc, "--list", 1, ANY_NUMBER, listDiscPrograms},
    {Job::TapeTokenise, Family::Tape, "--tokenise", 1, ANY_NUMBER, appendToTapeFile},
    {Job::TapeList, Family::Tape, "--list", 1, 1, listTapeProgram},
    {Job::TapeCdt, Family::Tape, "--cdt", 0, 0, writeHeardCdt},
    {Job::TapeInfo, Family::Tape, "--info", 1, ANY_NUMBER, showTapeHeaders},
};

// True when row N of JOB_TABLE is the job of value N, for every job.
constexpr bool rowsFollowTheJobs() {
    std::size_t index = 0;
    for (const JobRow& row : JOB_TABLE) {
        if (static_cast<std::size_t>(row.job) != index++) return false;
    }
    return index == JOB_COUNT;
}
static_assert(rowsFollowTheJobs(), "JOB_TABLE: one row per Job, in the order of Job");
static_assert(JOB_COUNT <= 32, "the option tables hold the jobs as bits of an unsigned");

// The row of `job` (not None).
constexpr const JobRow& jobRow(Job job) { return JOB_TABLE[static_cast<std::size_t>(job)]; }

// The jobs as bits, so that each option says with which jobs it goes.
constexpr unsigned jobBit(Job job) { return 1u << static_cast<unsigned>(job); }

constexpr unsigned jobBits(std::initializer_list<Job> jobs) {
    unsigned bits = 0;
    for (const Job job : jobs) bits |= jobBit(job);
    return bits;
}

// The jobs of `family`.
constexpr unsigned familyJobs(Family family) {
    unsigned bits = 0;
    for (const JobRow& row : JOB_TABLE) {
        if (row.family == family) bits |= jobBit(row.job);
    }
    return bits;
}
