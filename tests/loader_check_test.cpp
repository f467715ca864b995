// A loader's files, checked: the names that a program's LOAD, RUN, CHAIN, MERGE and
// OPENIN read, taken from the tokeniser's bytes item by item, and the warning of
// each one that the disc or the tape it is put on would not give it, by the name
// rules of AMSDOS on a disc and of the firmware's cassette reader on a tape.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/fault_text.hpp"
#include "basic/basic_lister.hpp"
#include "basic_fixtures.hpp"
#include "cpc_bytes.hpp"
#include "pty_session.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

// "LINE WORD NAME" for each file that `text` names, one a line.
std::string namedIn(const std::string& text) {
    std::string refusal;
    const BasicBytes program = programOf(text, &refusal);
    if (program.empty()) return "refused: " + refusal;
    std::vector<NamedFile> files;
    ListFault fault;
    if (!namedFiles(program, files, fault)) return "not listed: " + listFaultReason(fault);
    std::string shown;
    for (const NamedFile& file : files) {
        shown += std::to_string(file.line) + " " + file.word + " " + file.name + "\n";
    }
    return shown;
}

}  // namespace

TEST(LoaderCheck, TheFilesAProgramNamesAreTheQuotedNamesAfterItsFileWords) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"10 RUN\"GAME\"\n", "10 RUN GAME\n"},
        {"10 load \"game.bin\",&4000\n", "10 LOAD game.bin\n"},
        {"10 CHAIN MERGE\"PART2\",100\n", "10 MERGE PART2\n"},
        {"10 CHAIN\"NEXT\"\n", "10 CHAIN NEXT\n"},
        {"10 OPENIN\"DATA\":INPUT#9,a$:CLOSEIN\n", "10 OPENIN DATA\n"},
        {"10 MERGE\"A\":RUN\"B\"\n20 LOAD\"C\"\n", "10 MERGE A\n10 RUN B\n20 LOAD C\n"},
        {"10 IF a THEN RUN\"A\" ELSE RUN\"B\"\n", "10 RUN A\n10 RUN B\n"},
        // A name without its closing quote runs to the end of the line.
        {"10 LOAD\"OPEN\n", "10 LOAD OPEN\n"},
        {"10 RUN\"\n", "10 RUN \n"},
        // Only the quote right after the word, spaces apart.
        {"10 LOAD\"A\"+\"B\"\n", "10 LOAD A\n"},
        // No file: not quoted, a line number, or words in text.
        {"10 RUN a$\n", ""},
        {"10 RUN 100\n", ""},
        {"10 REM RUN\"GAME\"\n", ""},
        {"10 ' LOAD\"GAME\"\n", ""},
        {"10 DATA RUN\"GAME\"\n", ""},
        {"10 PRINT\"LOAD\",\"RUN\"\n", ""},
        {"10 a$=\"RUN\":PRINT a$\"GAME\"\n", ""},
        {"10 SAVE\"GAME\"\n", ""},
    };
    for (const auto& [text, named] : cases) EXPECT_EQ(namedIn(text), named) << text;
    // The sample loader loads the sample.
    std::vector<NamedFile> files;
    ListFault fault;
    ASSERT_TRUE(namedFiles(LOADER_PROGRAM, files, fault)) << listFaultReason(fault);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].line, 40u);
    EXPECT_EQ(files[0].name, "HELLO.BIN");
}

namespace {

class LoaderCheckTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directory(dir_ / "files");
        for (const char* name : {"GAME.BIN", "GAME.BAS", "GAME", "GAME.DAT", "game.bin"}) {
            writeFile(dir_ / "files" / name, cpcFileOf(name, "code"));
        }
        writeFile(dir_ / "level.txt", "level\r\n");
    }

    ScriptedRun run(const std::vector<std::string>& arguments) {
        return runScripted(dir_.path(), arguments);
    }

    // The warning lines of a call that puts the loader of `line` and then `rest`,
    // made anew each time: what standard error holds, status 0.
    std::string warned(const std::string& image, const std::string& line,
                       const std::vector<std::string>& rest) {
        writeFile(dir_ / "loader.bas", line + "\n");
        std::vector<std::string> call = {image, "--new", "--tokenise", "loader.bas"};
        call.insert(call.end(), rest.begin(), rest.end());
        const ScriptedRun done = run(call);
        EXPECT_EQ(done.status, 0) << done.err;
        return done.err;
    }

    TempDir dir_;
};

struct Case {
    std::string line;
    std::vector<std::string> rest;  // the call after the loader
    std::string missing;            // what the warning says after "line 10, ...: ", or ""
};

// The warning of loader.bas's line 10 for `call` (the word and name as typed).
std::string warning(const std::string& call, const std::string& french,
                    const std::string& english) {
    return "gorbel: loader.bas : attention, ligne 10, " + call + " : " + french +
           "/warning: line 10, " + call + ": " + english + "\n";
}

}  // namespace

TEST_F(LoaderCheckTest, OnADiscANameIsFoundAsAmsdosFindsIt) {
    const std::vector<Case> cases = {
        // Without an extension: GAME., GAME.BAS, then GAME.BIN.
        {"10 RUN\"GAME\"", {"--put", "files/GAME.BIN"}, ""},
        {"10 RUN\"GAME\"", {"--put", "files/GAME.BAS"}, ""},
        {"10 RUN\"GAME\"", {"--put", "files/GAME"}, ""},
        {"10 RUN\"GAME\"", {"--put", "files/GAME.DAT"}, "GAME, GAME.BAS|GAME.BIN"},
        // With one, that name alone.
        {"10 LOAD\"GAME.BIN\",&4000", {"--put", "files/GAME.BIN"}, ""},
        {"10 LOAD\"GAME.BIN\",&4000", {"--put", "files/GAME"}, "GAME.BIN"},
        {"10 LOAD\"GAME.\"", {"--put", "files/GAME.BIN"}, "GAME"},
        // Upper-cased as AMSDOS does; a drive or a user area before a colon.
        {"10 run\"game.bin\"", {"--put", "files/game.bin"}, ""},
        {"10 RUN\"B:GAME\"", {"--put", "files/GAME.BIN"}, ""},
        {"10 RUN\"1:GAME\"", {"--put", "--user=1", "files/GAME.BIN"}, ""},
        {"10 RUN\"1A:GAME\"", {"--put", "--user=1", "files/GAME.BIN"}, ""},
        {"10 RUN\"1:GAME\"", {"--put", "files/GAME.BIN"}, "GAME, GAME.BAS|GAME.BIN"},
        {"10 RUN\"99999999999999999999:GAME\"", {"--put", "files/GAME.BIN"}, ""},
        {"10 OPENIN\"LEVEL.TXT\"", {"--put", "level.txt"}, ""},
        {"10 OPENIN\"LEVEL\"", {"--put", "level.txt"}, "LEVEL, LEVEL.BAS|LEVEL.BIN"},
        // Put by a --load of the call, under --as.
        {"10 RUN\"CODE\"", {"--load=4000", "--as=CODE.BIN", "level.txt"}, ""},
        // In another user area, it is not found.
        {"10 RUN\"GAME\"", {"--put", "--user=1", "files/GAME.BIN"}, "GAME, GAME.BAS|GAME.BIN"},
        // An empty name names nothing.
        {"10 RUN\"\"", {}, ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.line + " with " + (test.rest.empty() ? "" : test.rest.back()));
        const std::size_t closing = test.line.find('"', test.line.find('"') + 1);
        const std::string call = test.line.substr(3, closing - 2);
        std::string french = test.missing;
        std::string english = test.missing;
        if (const std::size_t bar = test.missing.find('|'); bar != std::string::npos) {
            french.replace(bar, 1, " ni ");
            english.replace(bar, 1, " or ");
        }
        const std::string expected =
            test.missing.empty() ? ""
                                 : warning(call, "pas de fichier " + french + " sur le disque",
                                           "no file " + english + " on the disc");
        EXPECT_EQ(warned("--disc=game.dsk", test.line, test.rest), expected);
    }
    // A name AMSDOS cannot hold is told as such.
    EXPECT_EQ(warned("--disc=game.dsk", "10 RUN\"TOOLONGNAME\"", {}),
              warning("RUN\"TOOLONGNAME\"",
                      "pas un nom Amsdos (nom de plus de 8 caractères/name longer than 8 "
                      "characters)",
                      "no AMSDOS name (nom de plus de 8 caractères/name longer than 8 "
                      "characters)"));
}

TEST_F(LoaderCheckTest, OnATapeANameIsFoundAfterTheLoaderAsTheFirmwareFindsIt) {
    const std::vector<Case> cases = {
        // The name as a disc gives it, which --put and --load give the file.
        {"10 LOAD\"GAME.BIN\",&4000", {"--put", "files/GAME.BIN"}, ""},
        {"10 load\"game.bin\",&4000", {"--put", "files/GAME.BIN"}, ""},
        // No extension is added on a tape.
        {"10 RUN\"GAME\"", {"--put", "files/GAME.DAT"}, "GAME"},
        {"10 RUN\"GAME\"", {"--put", "files/GAME"}, ""},
        // A leading ! asks for no messages.
        {"10 RUN\"!GAME.BIN\"", {"--put", "files/GAME.BIN"}, ""},
        {"10 RUN\"GAME\"", {"--load=4000", "--as=game", "level.txt"}, ""},
        // An empty name is the next file.
        {"10 RUN\"\"", {}, ""},
        {"10 MERGE\"PART2\":RUN\"GAME.BIN\"", {"--put", "files/GAME.BIN"}, "PART2"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.line);
        const std::string call = test.line.substr(3, test.line.find(':') - 3);
        const std::string expected =
            test.missing.empty()
                ? ""
                : warning(call, "pas de fichier " + test.missing + " après lui sur la cassette",
                          "no file " + test.missing + " after it on the tape");
        EXPECT_EQ(warned("--tape=game.cdt", test.line, test.rest), expected);
    }
}

// A name that a disc would have found with its default extension is told.
TEST_F(LoaderCheckTest, OnATapeTheNameADiscWouldHaveFoundIsTold) {
    EXPECT_EQ(warned("--tape=game.cdt", "10 RUN\"GAME\"", {"--put", "files/GAME.BIN"}),
              warning("RUN\"GAME\"",
                      "pas de fichier GAME après lui sur la cassette, mais GAME.BIN : une "
                      "cassette n'ajoute pas d'extension",
                      "no file GAME after it on the tape, but GAME.BIN: a tape adds no "
                      "extension"));
    EXPECT_EQ(warned("--tape=game.cdt", "10 run\"game\"", {"--put", "files/GAME.BAS"}),
              warning("RUN\"game\"",
                      "pas de fichier game après lui sur la cassette, mais GAME.BAS : une "
                      "cassette n'ajoute pas d'extension",
                      "no file game after it on the tape, but GAME.BAS: a tape adds no "
                      "extension"));
}

// The tape reads on, never back: a file before the loader, on the tape already or
// earlier in the call, is not found; one after it in the call is.
TEST_F(LoaderCheckTest, OnATapeAFileBeforeTheLoaderIsNotFound) {
    writeFile(dir_ / "loader.bas", "10 LOAD\"GAME.BIN\",&4000\n");
    const std::string missing =
        warning("LOAD\"GAME.BIN\"", "pas de fichier GAME.BIN après lui sur la cassette",
                "no file GAME.BIN after it on the tape");
    ScriptedRun done = run({"--tape=game.cdt", "--put", "files/GAME.BIN"});
    ASSERT_EQ(done.status, 0) << done.err;
    done = run({"--tape=game.cdt", "--tokenise", "loader.bas"});
    EXPECT_EQ(done.status, 0);
    EXPECT_EQ(done.err, missing);
    done = run({"--tape=new.cdt", "--put", "files/GAME.BIN", "--tokenise", "loader.bas"});
    EXPECT_EQ(done.status, 0);
    EXPECT_EQ(done.err, missing);
    done = run({"--tape=new.cdt", "--new", "--tokenise", "loader.bas", "--put", "files/GAME.BIN"});
    EXPECT_EQ(done.status, 0);
    EXPECT_EQ(done.err, "");
    // A warning, kept by --quiet: the tape is written all the same.
    done = run({"--tape=quiet.cdt", "--quiet", "--tokenise", "loader.bas"});
    EXPECT_EQ(done.status, 0);
    EXPECT_EQ(done.err, missing);
    EXPECT_TRUE(fs::exists(dir_ / "quiet.cdt"));
    // A disc holds its files in any order.
    done = run({"--disc=game.dsk", "--put", "files/GAME.BIN", "--tokenise", "loader.bas"});
    EXPECT_EQ(done.status, 0);
    EXPECT_EQ(done.err, "");
    // A program tokenised to a PC file is checked nowhere: its image is not known.
    done = run({"--tokenise", "loader.bas", "LOADER.BAS"});
    EXPECT_EQ(done.status, 0);
    EXPECT_EQ(done.err, "");
}
