// The outcomes of scripted use: its exit statuses, and a failure as its status and
// its one message line together.
#pragma once

#include <optional>
#include <string>

// The exit statuses, one for each kind of outcome a job can have.
enum class ExitStatus {
    Done = 0,
    FileFailed = 1,  // a file could not be read or written
    WrongUsage = 2,  // an unknown option, a missing or wrong value
    // The file's header is not what the job needs: none that holds (--info, --strip),
    // one already there (--load), or one that says more than the file holds; or a
    // file that no CPC could load from a tape (an empty one).
    HeaderMismatch = 3,
    DiscFull = 4,  // the disc or its directory is full, the tape past 16 MiB: nothing changed
    // No CPC disc or a damaged one; no .cdt tape, or a file on it that cannot be
    // read whole; or an output name that gorbel made up, which a file has already.
    NotAnImage = 5,
    NotOnImage = 6,  // the name is not on the disc or the tape
    // The memory ran out, whatever the job or the menu was doing: what a signal would
    // undo was undone, and the program ends at once.
    OutOfMemory = 7,
};

// Why a step of a job failed: the exit status it gives and its message line, which
// holds no line end (the reporter writes it).
struct Failure {
    ExitStatus status;
    std::string line;
};

// What a step that can fail returns: nothing when it went well.
using Check = std::optional<Failure>;

// Returns the status of a run over several files, given the status so far and the
// next file's: the worse of the two, in the order 1 (a file not read or written),
// 5, 4, 3, 6, 2, then 0.
ExitStatus worseStatus(ExitStatus status, ExitStatus next);
