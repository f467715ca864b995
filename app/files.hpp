// The program's files: the DOS file read, its backup, and the CPC file written.
//
// Every file is a raw byte stream: no line end is translated, no end-of-file
// character is added or honoured.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "header/amsdos_header.hpp"

inline constexpr std::int32_t MAX_DOS_SIZE = 65536;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileStream = std::unique_ptr<std::FILE, FileCloser>;

// Everything the program works on between start-up and its end.
struct ProgramState {
    std::string dosName;  // after a backup, the backup's name
    std::string cpcName;
    std::vector<std::uint8_t> dataBuffer;  // MAX_DOS_SIZE bytes
    FileStream dosFile;                    // reads the DOS file, or its backup
    FileStream cpcFile;                    // reads and writes the CPC file
    FileStream cpcReader;                  // a second, read-only stream on the CPC file
    std::int32_t dosSize = 0;
    std::int32_t cpcSize = 0;
    AmsdosHeader header{};
};

// The name under which the DOS file is saved before the CPC file replaces it:
// `dosName` with its last three characters replaced by "bak". None when the two
// names denote different files (as text, or on disc: a link, a path written two
// ways). A DOS name shorter than three characters gives an empty name.
std::optional<std::string> makeBackupName(const std::string& dosName, const std::string& cpcName);

// True when the two names denote one file: the same text, or one file on disc.
bool sameFile(const std::string& first, const std::string& second);

// Why `backupName`, as makeBackupName gives it for `dosName`, cannot take the DOS
// file's bytes (a name too short for the rule, or the DOS file itself), as the
// start of a message line; empty when it can.
std::string backupNameProblem(const std::string& dosName, const std::string& backupName);

// Copies the `dosSize` bytes of `dosFile` (at its start) into `dataBuffer` and into
// a new file `backupName`, then closes `dosFile`, sets `dosName` to the backup's
// name and returns a read stream on the backup. Only when every byte is written,
// flushed and closed is `dosFile` given up; otherwise it returns no stream, fills
// `message` with one line naming the file at fault and leaves `dosFile` open. A
// backup name that denotes anything but a file (a device, a pipe, a directory, or a
// link to one) is refused before anything is written.
FileStream copyToBackup(std::string& dosName, FileStream& dosFile, const std::string& backupName,
                        std::vector<std::uint8_t>& dataBuffer, std::int32_t dosSize,
                        std::string& message);

// Opens the DOS file and the CPC file for the run: checks and measures the DOS
// file, makes the backup when both names denote one file, creates the CPC file
// empty (refusing one in which no position can be set, such as a pipe) and opens
// the second stream on it. On failure returns false with one line in `message`,
// and the CPC file is created only once the DOS file's bytes are safe.
bool openFiles(ProgramState& state, std::string& message);

// The length of the file behind `stream`, which is left at its start.
std::int32_t measureFile(std::FILE* stream);
