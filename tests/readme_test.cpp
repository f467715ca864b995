// The Makefile of the README, taken from it as it stands and run with make against
// the program under test, found on the PATH as an installed gorbel would be, so that the README's
// example keeps working: the CPC file, the disc, the tape and its sound.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "basic_fixtures.hpp"
#include "console/text_format.hpp"
#include "cpc_bytes.hpp"
#include "firmware_loader.hpp"
#include "header/amsdos_header.hpp"
#include "header/header_text.hpp"
#include "pty_session.hpp"
#include "tape/cpc_tape.hpp"
#include "tape_fixtures.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

std::string textOf(const BasicBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Runs `command` in `dir` through the shell, for 30 seconds at most; its output goes
// to `dir`/output.txt.
int runIn(const TempDir& dir, const std::string& command) {
    const std::string line =
        "cd '" + dir.path().string() + "' && timeout 30 " + command + " > output.txt 2>&1";
    return std::system(line.c_str());
}

}  // namespace

TEST(Readme, MakefileExampleWorksAsWritten) {
    const fs::path source = GORBEL_SOURCE_DIR;
    const std::string readme = readFile(source / "README.md");
    const std::string opening = "```make\n";
    const std::size_t start = readme.find(opening);
    ASSERT_NE(start, std::string::npos);
    const std::size_t end = readme.find("```\n", start + opening.size());
    ASSERT_NE(end, std::string::npos);
    TempDir dir;
    writeFile(dir / "cpc.mk", readme.substr(start + opening.size(), end - start - opening.size()));
    fs::create_directory(dir / "samples");
    fs::copy_file(source / "samples/HELLO.BIN", dir / "samples/HELLO.BIN");
    fs::copy_file(source / "samples/loader.bas", dir / "samples/loader.bas");
    // Run as written, with gorbel installed: found on the PATH.
    fs::create_directory(dir / "bin");
    fs::create_symlink(gorbelBinary(), dir / "bin/gorbel");
    const std::string make = "env PATH=\"$PWD/bin:$PATH\" make -s -f cpc.mk";

    ASSERT_EQ(runIn(dir, make), 0) << readFile(dir / "output.txt");
    EXPECT_EQ(readFile(dir / "output.txt"), "Somme des octets/CheckSum Header : 301\n");
    const std::string sample = readFile(dir / "samples/HELLO.BIN");
    AmsdosHeader header{};
    buildHeader(header, 0, 2, 0x4000, 0x4000, "HELLO.BIN",
                static_cast<std::int32_t>(sample.size()));
    EXPECT_EQ(readFile(dir / "out/HELLO.BIN"), headerBytes(header) + sample);
    // The disc holds the CPC file as it is, under its own name.
    const std::string get =
        formatText("'%s' --disc=out/hello.dsk --get HELLO.BIN back", gorbelBinary().c_str());
    ASSERT_EQ(runIn(dir, get), 0) << readFile(dir / "output.txt");
    EXPECT_EQ(readFile(dir / "back"), readFile(dir / "out/HELLO.BIN"));
    // Its loader is the file that SAVE"LOADER" writes, and lists back as it was typed.
    const std::string loader = readFile(dir / "samples/loader.bas");
    AmsdosHeader loaderHeader{};
    buildHeader(loaderHeader, 0, 0, 0x170, 0, "LOADER  .BAS",
                static_cast<std::int32_t>(LOADER_PROGRAM.size()));
    const std::string getLoader =
        formatText("'%s' --disc=out/hello.dsk --get LOADER.BAS loader", gorbelBinary().c_str());
    ASSERT_EQ(runIn(dir, getLoader), 0) << readFile(dir / "output.txt");
    EXPECT_EQ(readFile(dir / "loader"), headerBytes(loaderHeader) + textOf(LOADER_PROGRAM));

    // The tape holds the sample once, its header's fields in the block header, and
    // its sound holds the same file, decoded the firmware's way.
    const std::string tape = formatText("'%s' --tape=out/hello.cdt", gorbelBinary().c_str());
    ASSERT_EQ(runIn(dir, tape + " --cat=tsv"), 0) << readFile(dir / "output.txt");
    EXPECT_EQ(readFile(dir / "output.txt"),
              "name\tblocks\tload\texec\tlength\tbaud\tcrc\ttype\n"
              "LOADER.BAS\t1\t0170\t0000\t120\t2000\tok\t0\n"
              "HELLO.BIN\t1\t4000\t4000\t25\t2000\tok\t2\n# files\t2\tseconds\t18\n");
    ASSERT_EQ(runIn(dir, tape + " --get --strip HELLO.BIN bare"), 0)
        << readFile(dir / "output.txt");
    EXPECT_EQ(readFile(dir / "bare"), sample);
    const std::vector<TapeEntry> sound = firmwareFiles(wavPulses(readBytes(dir / "out/hello.wav")));
    ASSERT_EQ(sound.size(), 2u);
    EXPECT_EQ(sound[0].name, "LOADER.BAS");
    EXPECT_EQ(sound[0].fault, "");
    EXPECT_EQ(sound[0].fileType, 0);
    EXPECT_EQ(sound[0].loadAddress, 0x170);
    EXPECT_EQ(sound[0].bytes, LOADER_PROGRAM);
    EXPECT_EQ(sound[1].name, "HELLO.BIN");
    EXPECT_EQ(sound[1].fault, "");
    EXPECT_EQ(std::string(sound[1].bytes.begin(), sound[1].bytes.end()), sample);

    // Up to date, the file is not made again: no second header, no refusal.
    const auto made = fs::last_write_time(dir / "out/HELLO.BIN");
    const std::string tapeMade = readFile(dir / "out/hello.cdt");
    ASSERT_EQ(runIn(dir, make), 0) << readFile(dir / "output.txt");
    EXPECT_EQ(fs::last_write_time(dir / "out/HELLO.BIN"), made);
    EXPECT_EQ(readFile(dir / "out/hello.cdt"), tapeMade);
    // Made again (older than the file), the tape still holds the sample once.
    fs::last_write_time(dir / "out/hello.cdt", made - std::chrono::seconds(5));
    ASSERT_EQ(runIn(dir, make), 0) << readFile(dir / "output.txt");
    EXPECT_EQ(readFile(dir / "out/hello.cdt"), tapeMade);

    ASSERT_EQ(runIn(dir, make + " info"), 0) << readFile(dir / "output.txt");
    EXPECT_EQ(readFile(dir / "output.txt"), headerFieldLines(header));
    ASSERT_EQ(runIn(dir, make + " cat"), 0) << readFile(dir / "output.txt");
    EXPECT_NE(readFile(dir / "output.txt").find("   0  HELLO.BIN"), std::string::npos)
        << readFile(dir / "output.txt");
    ASSERT_EQ(runIn(dir, make + " list"), 0) << readFile(dir / "output.txt");
    EXPECT_EQ(readFile(dir / "output.txt"), loader);
}

// The awk line of the README reads the listing for scripts as the README says.
TEST(Readme, AwkLineOfTheListingForScriptsWorksAsWritten) {
    const std::string readme = readFile(fs::path(GORBEL_SOURCE_DIR) / "README.md");
    const std::string opening = "    gorbel --disc=game.dsk --cat=tsv | awk ";
    const std::size_t start = readme.find(opening);
    ASSERT_NE(start, std::string::npos);
    const std::size_t end = readme.find('\n', start);
    const std::string line = readme.substr(start + 4, end - start - 4);
    TempDir dir;
    writeFile(dir / "GAME.BIN", cpcFileOf("GAME.BIN", "data", 0x1200));
    writeFile(dir / "NOTES.TXT", "a text");
    // Built by formatText: GCC 12's Release build warns falsely (-Wrestrict) on a
    // literal added in front of a temporary string.
    const std::string put =
        formatText("'%s' --disc=game.dsk --put GAME.BIN NOTES.TXT", gorbelBinary().c_str());
    ASSERT_EQ(runIn(dir, put), 0) << readFile(dir / "output.txt");
    const std::string listed = formatText("'%s'%s", gorbelBinary().c_str(), line.substr(6).c_str());
    ASSERT_EQ(runIn(dir, listed), 0) << readFile(dir / "output.txt");
    EXPECT_EQ(readFile(dir / "output.txt"), "GAME.BIN 1200\n");
}
