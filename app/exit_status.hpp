// The exit statuses of scripted use, one for each kind of outcome a job can have.
#pragma once

inline constexpr int EXIT_DONE = 0;
inline constexpr int EXIT_FILE_FAILED = 1;  // a file could not be read or written
inline constexpr int EXIT_WRONG_USAGE = 2;  // an unknown option, a missing or wrong value
// The file's header is not what the job needs: none that holds (--info, --strip),
// or one already there (--load).
inline constexpr int EXIT_HEADER_MISMATCH = 3;
inline constexpr int EXIT_DISC_FULL = 4;    // the disc or its directory is full: nothing changed
inline constexpr int EXIT_NOT_A_DISC = 5;   // the image is no CPC disc, or a damaged one
inline constexpr int EXIT_NOT_ON_DISC = 6;  // the name is not on the disc
// The memory ran out, whatever the job or the menu was doing: what a signal would
// undo was undone.
inline constexpr int EXIT_OUT_OF_MEMORY = 7;
// The same outcomes on a tape: no .cdt, or a file on it that cannot be read whole;
// no file of that name on it; a tape that would pass the size that is read.
inline constexpr int EXIT_NOT_A_TAPE = EXIT_NOT_A_DISC;
inline constexpr int EXIT_NOT_ON_TAPE = EXIT_NOT_ON_DISC;
inline constexpr int EXIT_TAPE_FULL = EXIT_DISC_FULL;
