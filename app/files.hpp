// The menu's files: the DOS file read, its backup, and the CPC file written.
//
// Every file is a raw byte stream: no line end is translated, no end-of-file
// character is added or honoured.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "header/amsdos_header.hpp"
#include "system/file_read.hpp"

inline constexpr std::int32_t MAX_DOS_SIZE = 65536;
// The most bytes an existing CPC file may hold: it is emptied at start-up, and
// they are kept in memory until they are replaced or put back.
inline constexpr std::int32_t MAX_KEPT_CPC_SIZE = 16 * 1024 * 1024;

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
    bool inPlace = false;  // a same-name start: the CPC file took the DOS file's name
    // Unless in place, what the CPC file held before start-up emptied it.
    std::vector<std::uint8_t> cpcBytesBefore;
};

// Returns the name under which the DOS file is saved before the CPC file replaces it:
// `dosName` with the last three characters of its last component (the file's own
// name, never a folder's) replaced by "bak". None when the two names denote
// different files (as text, or on disc: a link, a path written two ways). A file
// name shorter than three characters gives an empty name.
std::optional<std::string> makeBackupName(const std::string& dosName, const std::string& cpcName);

// Returns why `backupName`, as makeBackupName gives it for `dosName`, may not take the
// `dosSize` bytes of the DOS file: a name too short for the rule, the DOS file
// itself, or an empty DOS file where the backup holds bytes (what a run killed
// after its backup leaves). Empty when it may.
std::string checkBackup(const std::string& dosName, std::size_t dosSize,
                        const std::string& backupName);

// Saves `bytes`, those of the file `dosName`, under `backupName`, whole, through
// replaceFileLike: the backup takes the permissions (and, run as root, the owner)
// of the file whose bytes it keeps. On failure returns false with the message
// line of replaceFileLike in `reason`, and an older backup is as it was.
bool writeBackup(const std::string& backupName, const std::string& dosName,
                 std::span<const std::uint8_t> bytes, std::string& reason);

// After checkBackup, copies the `dosSize` bytes of `dosFile` (at its start) into
// `dataBuffer` and, by writeBackup, into `backupName`, then closes `dosFile`, sets
// `dosName` to the backup's name and returns a read stream on the backup. On
// failure returns no stream with the reason in `message`, and `dosFile` stays open.
FileStream copyToBackup(std::string& dosName, FileStream& dosFile, const std::string& backupName,
                        std::vector<std::uint8_t>& dataBuffer, std::int32_t dosSize,
                        std::string& message);

// Returns the reason given for a name that denotes no file (a directory, a pipe, a
// device).
std::string notAFile(const std::string& name);

// Returns the reason given for a symbolic link that another user planted in a shared
// folder, which is not followed (system/safe_open.hpp).
std::string plantedLink(const std::string& name);

// Opens the DOS file and the CPC file for the run: checks and measures the DOS
// file, makes the backup when both names denote one file, creates the CPC file or
// empties the existing one (refusing a device, a pipe, a socket or a file of more
// than MAX_KEPT_CPC_SIZE bytes) and opens the second stream on it. No name is
// opened through a link planted by another user in a shared folder. On failure
// returns false with the reason in `message`; the CPC file is created only once
// the DOS file's bytes are safe, and emptied only once its own bytes are kept.
bool openFiles(ProgramState& state, std::string& message);

// Tells whether the CPC file now holds an insertion written whole (`written`). Until it does, every
// way out of the program (a signal included) puts back the bytes that it held
// before start-up emptied it: in place the DOS file's, otherwise its own.
void markCpcFileWritten(ProgramState& state, bool written);

// On the way out while the CPC file holds no insertion written whole: puts back
// the bytes it held before start-up, flushed to the disc. False with the reason
// in `message` when they cannot be; in place they are still in the backup.
bool restoreCpcFile(ProgramState& state, std::string& message);

// Returns the length of the file behind `stream` (INT32_MAX at most), or -1 when it
// cannot be measured (a pipe); the stream is left at its start.
std::int32_t measureFile(std::FILE* stream);
