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

inline constexpr auto MAX_DOS_SIZE = static_cast<std::int32_t>(CPC_ADDRESS_SPACE);

// Everything the program works on between start-up and its end.
struct ProgramState {
    std::string dosName;  // after a backup, the backup's name
    std::string cpcName;
    // The file that a confirmed header replaces: cpcName, or the file that a link of
    // that name leads to.
    std::string cpcTarget;
    std::vector<std::uint8_t> dataBuffer;  // MAX_DOS_SIZE bytes
    FileStream dosFile;                    // reads the DOS file, or its backup
    FileStream cpcFile;                    // in place, the CPC file, written in place
    FileStream cpcReader;                  // reads the CPC file last written
    std::int32_t dosSize = 0;
    // What the menu shows: 0 until a header is written whole, then the file's size.
    std::int32_t cpcSize = 0;
    AmsdosHeader header{};
    bool inPlace = false;  // a same-name start: the CPC file took the DOS file's name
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

// Returns why the file `name` may not be replaced by a new file: it has several
// names (hard links), and the others would keep its old bytes. Empty when it has
// one, or none, or is no file (a folder).
std::string splitLinks(const std::string& name);

// Returns the reason given for a symbolic link that another user planted in a shared
// folder, which is not followed (system/safe_open.hpp).
std::string plantedLink(const std::string& name);

// Opens the DOS file and the CPC file for the run: checks and measures the DOS
// file, makes the backup when both names denote one file, creates the CPC file
// empty when it is missing (refusing a device, a pipe, a socket, and unless in
// place a file of several names, which its replacement would split) and opens a
// reading stream on it. An existing CPC file keeps its bytes on the disc until a
// header is written whole (writeCpcFile), though the menu shows it empty; in
// place the DOS file is emptied, its bytes in the backup, and every way out of
// the program (a signal included) puts them back until a header is written
// whole. No name is opened through a link planted by another user in a shared
// folder. On failure returns false with the reason in `message`; the CPC file is
// created only once the DOS file's bytes are safe.
bool openFiles(ProgramState& state, std::string& message);

enum class WriteResult { Written, ReadFailed, WriteFailed };

// Choice 1 confirmed: reads the DOS file's bytes again and writes `header` and
// them as the CPC file: whole or not at all (replaceFile), the reading stream
// then on the new file; in place into the DOS file emptied at start-up, as all
// its names see it. ReadFailed when the DOS file no longer gives its bytes, and
// WriteFailed when the file cannot take them (a full disc): a CPC file replaced
// is then as it was, and in place the DOS file's bytes go back on the way out.
WriteResult writeCpcFile(ProgramState& state);

// On the way out, in place, while the CPC file holds no header written whole: puts
// back the DOS file's bytes, flushed to the disc. False with the reason in
// `message` when they cannot be; they are still in the backup then.
bool restoreCpcFile(ProgramState& state, std::string& message);

// Returns the length of the file behind `stream` (INT32_MAX at most), or -1 when it
// cannot be measured (a pipe); the stream is left at its start.
std::int32_t measureFile(std::FILE* stream);
