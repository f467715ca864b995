// Calls that build a whole disc or tape at once: several groups of files, each
// --load, --put or --tokenise with the options that follow it, written in one
// locked write, anew with --new. cpmtools reads back the discs and the firmware's
// way of loading reads back the tapes; a call that fails leaves the image as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/fault_text.hpp"
#include "cpc_bytes.hpp"
#include "disc_tools.hpp"
#include "firmware_loader.hpp"
#include "header/amsdos_header.hpp"
#include "pty_session.hpp"
#include "tape/cdt_container.hpp"
#include "tape_fixtures.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

const std::string LOADER_TEXT = "10 PRINT \"HI\"\r\n";
const std::string CODE = patternBytes(300);
const std::string DATA = patternBytes(700).substr(50);
const std::string NOTES = "notes for the disc\r\n";

class GroupedCallsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        writeFile(dir_ / "loader.bas", LOADER_TEXT);
        writeFile(dir_ / "code.bin", CODE);
        writeFile(dir_ / "data.bin", DATA);
        writeFile(dir_ / "notes.txt", NOTES);
        writeFile(dir_ / "old.bin", "a file the project no longer has");
    }

    ScriptedRun run(const std::vector<std::string>& arguments) {
        return runScripted(dir_.path(), arguments);
    }

    // The bytes of `name` (with its user area, "1:DATA.BIN") copied off game.dsk by cpmcp.
    std::string copiedOff(const std::string& name) {
        std::string output;
        EXPECT_EQ(runTool(dir_, "cpmcp -f cpcdata game.dsk " + name + " copied", output), 0)
            << name << ": " << output;
        const std::string bytes = readFile(dir_ / "copied");
        fs::remove(dir_ / "copied");
        return bytes;
    }

    // The files of game.cdt as the firmware loads them.
    std::vector<TapeEntry> tapeFiles() {
        return firmwareFiles(cdtPulses(readBytes(dir_ / "game.cdt")));
    }

    TempDir dir_;
};

// The fields of the header that `file` starts with.
AmsdosHeaderFields fieldsOf(const std::string& file) { return decodeHeader(headerOf(file)); }

TEST_F(GroupedCallsTest, NewDiscHoldsExactlyTheCallsFilesEachWithItsOwnFields) {
    if (!haveTool("cpmls") || !haveTool("cpmcp")) GTEST_SKIP() << "cpmtools not installed";
    ASSERT_EQ(run({"--disc=game.dsk", "--put", "old.bin"}).status, 0);
    // --user=2 before the first group applies to every group; data.bin's own --user=3 is its.
    const ScriptedRun made =
        run({"--disc=game.dsk", "--new", "--user=2", "--tokenise", "loader.bas", "--load=4000",
             "code.bin", "--load=8000", "--exec=0", "--user=3", "data.bin", "--put", "notes.txt"});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.err, "");
    // Each checksum line names its file, as in any call of several files.
    EXPECT_NE(made.out.find("CODE.BIN : "), std::string::npos) << made.out;
    EXPECT_NE(made.out.find("DATA.BIN : "), std::string::npos) << made.out;

    std::string listing;
    ASSERT_EQ(runTool(dir_, "cpmls -f cpcdata game.dsk", listing), 0) << listing;
    EXPECT_EQ(listing, "2:\ncode.bin\nloader.bas\nnotes.txt\n\n3:\ndata.bin\n");

    const std::string loader = copiedOff("2:LOADER.BAS");
    EXPECT_EQ(fieldsOf(loader).fileType, 0u);
    EXPECT_EQ(fieldsOf(loader).loadAddress, 0x170u);
    const std::string code = copiedOff("2:CODE.BIN");
    EXPECT_EQ(fieldsOf(code).fileType, 2u);
    EXPECT_EQ(fieldsOf(code).loadAddress, 0x4000u);
    EXPECT_EQ(fieldsOf(code).execAddress, 0x4000u);
    EXPECT_EQ(code.substr(128, CODE.size()), CODE);
    const std::string data = copiedOff("3:DATA.BIN");
    EXPECT_EQ(fieldsOf(data).loadAddress, 0x8000u);
    EXPECT_EQ(fieldsOf(data).execAddress, 0u);
    EXPECT_EQ(fieldsOf(data).user, 3u);
    EXPECT_EQ(data.substr(128, DATA.size()), DATA);
    // Put as it is: no header, the text padded as CP/M pads one.
    EXPECT_EQ(copiedOff("2:NOTES.TXT").substr(0, NOTES.size()), NOTES);
}

TEST_F(GroupedCallsTest, WithoutNewTheGroupsAddToTheDiscAndTheTape) {
    ASSERT_EQ(run({"--disc=game.dsk", "--put", "old.bin"}).status, 0);
    ASSERT_EQ(run({"--tape=game.cdt", "--put", "old.bin"}).status, 0);
    for (const std::string image : {"--disc=game.dsk", "--tape=game.cdt"}) {
        const ScriptedRun added = run({image, "--load=4000", "code.bin", "--put", "notes.txt"});
        EXPECT_EQ(added.status, 0) << image << ": " << added.err;
    }
    const ScriptedRun disc = run({"--disc=game.dsk", "--cat=tsv"});
    for (const std::string name : {"OLD.BIN", "CODE.BIN", "NOTES.TXT"}) {
        EXPECT_NE(disc.out.find(name), std::string::npos) << name << " in\n" << disc.out;
    }
    std::vector<std::string> names;
    for (const TapeEntry& file : tapeFiles()) names.push_back(file.name);
    EXPECT_EQ(names, (std::vector<std::string>{"OLD.BIN", "CODE.BIN", "NOTES.TXT"}));
}

TEST_F(GroupedCallsTest, NewTapeHoldsItsTitleThenTheCallsFilesEachWithItsOwnFields) {
    ASSERT_EQ(run({"--tape=game.cdt", "--put", "old.bin"}).status, 0);
    const ScriptedRun made = run({"--tape=game.cdt", "--new", "--text=My game", "--tokenise",
                                  "loader.bas", "--load=4000", "--speed=1000", "code.bin",
                                  "--load=8000", "--exec=0", "data.bin", "--put", "notes.txt"});
    ASSERT_EQ(made.status, 0) << made.err;
    const TapeBytes tape = readBytes(dir_ / "game.cdt");
    // The signature and version (10 bytes), then the title's block.
    const std::string title = "My game";
    ASSERT_GT(tape.size(), 12 + title.size());
    EXPECT_EQ(tape[10], 0x30);
    EXPECT_EQ(tape[11], title.size());
    EXPECT_EQ(std::string(tape.begin() + 12, tape.begin() + 12 + 7), title);

    const std::vector<TapeEntry> files = tapeFiles();
    ASSERT_EQ(files.size(), 4u);
    const TapeEntry& loader = files[0];
    EXPECT_EQ(loader.name, "LOADER.BAS");
    EXPECT_EQ(loader.fileType, 0);
    EXPECT_EQ(loader.loadAddress, 0x170);
    EXPECT_EQ(loader.baud, 2000u);
    const TapeEntry& code = files[1];
    EXPECT_EQ(code.name, "CODE.BIN");
    EXPECT_EQ(code.loadAddress, 0x4000);
    EXPECT_EQ(code.execAddress, 0x4000);
    EXPECT_EQ(code.baud, 1000u);
    EXPECT_EQ(std::string(code.bytes.begin(), code.bytes.end()), CODE);
    const TapeEntry& data = files[2];
    EXPECT_EQ(data.name, "DATA.BIN");
    EXPECT_EQ(data.loadAddress, 0x8000);
    EXPECT_EQ(data.execAddress, 0);
    EXPECT_EQ(data.baud, 2000u);
    EXPECT_EQ(std::string(data.bytes.begin(), data.bytes.end()), DATA);
    EXPECT_EQ(files[3].name, "NOTES.TXT");
    EXPECT_EQ(files[3].fileType, ASCII_FILE_TYPE);
    for (const TapeEntry& file : files) EXPECT_EQ(tapeFileFaultReason(file.fault), "") << file.name;

    if (haveTool("tzxlist")) {
        std::string listing;
        ASSERT_EQ(runCommand(dir_, "tzxlist game.cdt", listing), 0) << listing;
        EXPECT_NE(listing.find("My game"), std::string::npos) << listing;
    }
}

// Values given as the next argument stay values, and "--" ends the options: the files
// after it are the last group's.
TEST_F(GroupedCallsTest, OptionFormsHoldInGroups) {
    writeFile(dir_ / "--odd", NOTES);
    const ScriptedRun made = run({"--disc", "game.dsk", "--load", "4000", "--exec", "4010",
                                  "code.bin", "--put", "--", "--odd"});
    ASSERT_EQ(made.status, 0) << made.err;
    const ScriptedRun listed = run({"--disc=game.dsk", "--cat=tsv"});
    EXPECT_NE(listed.out.find("0\tCODE.BIN\t1024\t-\t4000\t4010\t300\t2\n"), std::string::npos)
        << listed.out;
    EXPECT_NE(listed.out.find("0\t--ODD\t"), std::string::npos) << listed.out;
    // "--new" after "--" is a file's name, not the option: missing, the call is refused.
    const std::string before = readFile(dir_ / "game.dsk");
    const ScriptedRun refused =
        run({"--disc=game.dsk", "--put", "notes.txt", "--load=4000", "--", "data.bin", "--new"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("--new : "), std::string::npos) << refused.err;
    EXPECT_EQ(readFile(dir_ / "game.dsk"), before);
}

TEST_F(GroupedCallsTest, NewDiscTakesTheFormatGiven) {
    ASSERT_EQ(run({"--disc=game.dsk", "--new", "--format=ibm", "--put", "notes.txt", "--load=4000",
                   "code.bin"})
                  .status,
              0);
    const ScriptedRun listed = run({"--disc=game.dsk", "--cat"});
    EXPECT_NE(listed.out.find("format IBM"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("CODE.BIN"), std::string::npos) << listed.out;
}

// Every refusal: its status, one line naming its cause, and the image byte for byte.
TEST_F(GroupedCallsTest, AFailingCallLeavesTheImageAsItWas) {
    writeFile(dir_ / "HAS.BIN", cpcFileOf("HAS.BIN", CODE));
    fs::create_directory(dir_ / "other");
    writeFile(dir_ / "other/code.bin", "another code.bin");
    struct Case {
        std::vector<std::string> arguments;  // after the image
        int status;
        std::string named;
        // A tape keeps two files of one name, as a CPC would write them: the call
        // goes on.
        bool discOnly = false;
    };
    const std::vector<Case> cases = {
        {{"--new", "--put", "notes.txt", "--load=4000", "missing.bin"}, 1, "missing.bin"},
        {{"--put", "notes.txt", "--load=4000", "missing.bin"}, 1, "missing.bin"},
        // A header already there, refused in the second group without its own --force.
        {{"--new", "--put", "notes.txt", "--load=4000", "HAS.BIN"}, 3, "HAS.BIN"},
        // Two entries that would take one name, in two groups: two files, or one
        // file with other fields, or as a program and as a text.
        {{"--new", "--load=4000", "code.bin", "--put", "other/code.bin"},
         2,
         "other/code.bin : même nom sur le disque que/same name on the disc as code.bin "
         "(CODE.BIN)",
         true},
        {{"--load=4000", "code.bin", "--load=8000", "code.bin"},
         2,
         "code.bin : même nom sur le disque que/same name on the disc as code.bin (CODE.BIN)",
         true},
        {{"--new", "--tokenise", "loader.bas", "--put", "loader.bas"},
         2,
         "loader.bas : même nom sur le disque que/same name on the disc as loader.bas "
         "(LOADER.BAS)",
         true},
        // Two titles, where one would be dropped.
        {{"--new", "--text=One", "--put", "notes.txt", "--text=Two", "--put", "code.bin"},
         2,
         "--text"},
        {{"--put", "notes.txt", "--text=One", "--load=4000", "--text=Two", "code.bin"},
         2,
         "--text"},
        {{"notes.txt", "--put", "code.bin", "--load=4000", "data.bin"}, 2, "notes.txt"},
        {{"--put", "notes.txt", "--load=4000"}, 2, "file name is missing"},
        {{"--put", "notes.txt", "--load=4000", "--disc=other.dsk", "--tape=other.cdt", "x"},
         2,
         "--disc"},
        {{"--put", "notes.txt", "--cat"}, 2, "--cat"},
        {{"--new", "--text=", "--put", "notes.txt"}, 2, "--text"},
        {{"--new", "--text=caf\xc3\xa9", "--put", "notes.txt"}, 2, "--text"},
    };
    ASSERT_EQ(run({"--disc=game.dsk", "--put", "old.bin"}).status, 0);
    ASSERT_EQ(run({"--tape=game.cdt", "--put", "old.bin"}).status, 0);
    for (const std::string image : {"game.dsk", "game.cdt"}) {
        const std::string option = (image == "game.dsk" ? "--disc=" : "--tape=") + image;
        const std::string before = readFile(dir_ / image);
        for (const Case& refused : cases) {
            std::vector<std::string> arguments{option};
            arguments.insert(arguments.end(), refused.arguments.begin(), refused.arguments.end());
            const ScriptedRun failed = run(arguments);
            std::string call;
            for (const std::string& argument : arguments) call += argument + " ";
            if (refused.named == "--text" && image == "game.dsk") {
                // --text is a tape's: refused on a disc too.
                EXPECT_EQ(failed.status, 2) << call;
            } else if (refused.discOnly && image == "game.cdt") {
                EXPECT_EQ(failed.status, 0) << call << failed.err;
                writeFile(dir_ / image, before);
                continue;
            } else {
                EXPECT_EQ(failed.status, refused.status) << call << failed.err;
                EXPECT_NE(failed.err.find(refused.named), std::string::npos) << call << failed.err;
            }
            EXPECT_EQ(std::count(failed.err.begin(), failed.err.end(), '\n'), 1) << call;
            EXPECT_EQ(failed.out, "") << call;
            EXPECT_EQ(readFile(dir_ / image), before) << call;
        }
    }
}

// --new replaces a disc or a tape, never a file of another kind named by mistake;
// only a --force before the first group lets it: a group's own is for its files.
TEST_F(GroupedCallsTest, NewKeepsAFileThatIsNoImageWithoutForce) {
    const std::vector<std::vector<std::string>> calls = {
        {"--new", "--put", "code.bin"},
        {"--new", "--put", "--force", "code.bin"},
        {"--new", "--load=4000", "--force", "code.bin", "--put", "data.bin"},
        {"--new", "--load=4000", "code.bin", "--put", "--force", "data.bin"},
    };
    for (const std::string option : {"--disc=notes.txt", "--tape=notes.txt"}) {
        for (const std::vector<std::string>& call : calls) {
            std::vector<std::string> arguments{option};
            arguments.insert(arguments.end(), call.begin(), call.end());
            const ScriptedRun refused = run(arguments);
            EXPECT_EQ(refused.status, 5) << option << " " << call[2] << " " << call[3];
            EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
            EXPECT_EQ(readFile(dir_ / "notes.txt"), NOTES) << option;
        }
    }
    EXPECT_EQ(run({"--disc=notes.txt", "--new", "--force", "--put", "code.bin"}).status, 0);
    EXPECT_NE(run({"--disc=notes.txt", "--cat"}).out.find("CODE.BIN"), std::string::npos);
}

// A title is the call's, wherever it is given; a second one is refused above.
TEST_F(GroupedCallsTest, TheTitleOfALaterGroupIsTheCallsAndAFileNamedTwiceInAGroupGoesOnOnce) {
    const ScriptedRun titled = run({"--tape=game.cdt", "--new", "--put", "notes.txt", "--load=4000",
                                    "--text=Late", "code.bin"});
    ASSERT_EQ(titled.status, 0) << titled.err;
    const TapeBytes tape = readBytes(dir_ / "game.cdt");
    ASSERT_GT(tape.size(), 16u);
    EXPECT_EQ(tape[10], 0x30);
    EXPECT_EQ(std::string(tape.begin() + 12, tape.begin() + 16), "Late");
    EXPECT_EQ(tapeFiles().size(), 2u);

    const ScriptedRun put =
        run({"--disc=game.dsk", "--load=4000", "code.bin", "./code.bin", "--put", "notes.txt"});
    ASSERT_EQ(put.status, 0) << put.err;
    // Said once, for the one file put with a header.
    EXPECT_TRUE(put.out.starts_with("CODE.BIN : Somme des octets/CheckSum Header : ")) << put.out;
    EXPECT_EQ(std::count(put.out.begin(), put.out.end(), '\n'), 1) << put.out;
    const ScriptedRun listed = run({"--disc=game.dsk", "--cat=tsv"});
    EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 4) << listed.out;
}

TEST_F(GroupedCallsTest, FormatGoesOnlyWithNewOnADisc) {
    const ScriptedRun alone = run(
        {"--disc=game.dsk", "--format=system", "--put", "notes.txt", "--load=4000", "code.bin"});
    EXPECT_EQ(alone.status, 2);
    EXPECT_NE(alone.err.find("--new"), std::string::npos) << alone.err;
    EXPECT_FALSE(fs::exists(dir_ / "game.dsk"));
    const ScriptedRun tape =
        run({"--tape=game.cdt", "--new", "--format=system", "--put", "notes.txt"});
    EXPECT_EQ(tape.status, 2);
    EXPECT_FALSE(fs::exists(dir_ / "game.cdt"));
}

}  // namespace
