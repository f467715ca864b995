/*
 * Runs command-line disc tools inside a test's temporary directory and hands back their output.
 * The command helpers all go through runTool, which captures the output in a scratch file there
 * and deletes it after reading. placeFormatDefinitions has to come before a runExaminer command
 * that relies on the copied definitions.
 */
#include "disc_tools.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

int runTool(const TempDir& dir, const std::string& command, std::string& output) {
    const std::string line =
        "cd '" + dir.path().string() + "' && timeout 30 " + command + " > tool-output.txt 2>&1";
    // On POSIX this is a wait status, not the plain exit code: a tool that exits with 1 gives 256
    // here. Zero still means success.
    const int status = std::system(line.c_str());
    output = readFile(dir / "tool-output.txt");
    fs::remove(dir / "tool-output.txt");
    return status;
}

bool makeToolImage(const TempDir& dir, const std::string& image,
                   const std::vector<std::pair<std::string, std::string>>& files) {
    if (!haveTool("dskform") || !haveTool("cpmcp")) return false;
    fs::remove(dir / image);
    std::string output;
    EXPECT_EQ(runTool(dir, "dskform -type dsk -format cpcdata " + image, output), 0) << output;
    for (const auto& [name, bytes] : files) {
        writeFile(dir / "source.tmp-file", bytes);
        EXPECT_EQ(runTool(dir, "cpmcp -f cpcdata " + image + " source.tmp-file " + name, output), 0)
            << output;
    }
    fs::remove(dir / "source.tmp-file");
    return true;
}

void placeFormatDefinitions(const TempDir& dir) {
    const fs::path examiners = fs::path(GORBEL_SOURCE_DIR) / "tests" / "examiners";
    fs::copy_file(examiners / "libdskrc", dir / ".libdskrc", fs::copy_options::overwrite_existing);
    fs::copy_file(examiners / "diskdefs", dir / "diskdefs", fs::copy_options::overwrite_existing);
}

int runExaminer(const TempDir& dir, const std::string& command, std::string& output) {
    // timeout starts a program and does not understand a shell assignment, so HOME is set through
    // env.
    return runTool(dir, "env HOME='" + dir.path().string() + "' " + command, output);
}
