// The standard CP/M tools (cpmtools, libdsk) as examiners of the disc jobs: images
// that they make and fill for gorbel to read, and what they read back of gorbel's.
// They examine the results; they are no part of the program.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tape_fixtures.hpp"  // haveTool, shared with the tape tests' examiners
#include "temp_dir.hpp"

// Runs `command` through the shell in `dir` for 30 seconds at most; its standard
// output (and error) in `output`. Returns the shell's status.
int runTool(const TempDir& dir, const std::string& command, std::string& output);

// Makes `image` in `dir` a standard Data disc with libdsk's dskform and copies
// `files` (a CP/M name such as "5:GAME.BIN", its bytes) onto it with cpmtools'
// cpmcp; the test fails where a tool does. False, with nothing made, when a tool is
// missing.
bool makeToolImage(const TempDir& dir, const std::string& image,
                   const std::vector<std::pair<std::string, std::string>>& files);

// Copies the definitions of every disc format into `dir` for the tools, from
// tests/examiners: libdsk's as `.libdskrc`, cpmtools' as `diskdefs`.
void placeFormatDefinitions(const TempDir& dir);

// runTool with HOME set to `dir`, where libdsk reads its `.libdskrc` (cpmtools reads
// the `diskdefs` of the folder it runs in, `dir`).
int runExaminer(const TempDir& dir, const std::string& command, std::string& output);
