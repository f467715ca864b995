// BASIC from the command line, run as a Makefile would: --tokenise writing the file
// that SAVE"NAME" writes onto a PC file, a disc and a tape, --list reading each back,
// the refusals (each one line, its status, the folder as it was) and the warnings.
// What a disc holds is read back by cpmtools' cpmcp, what a tape holds by the
// tape decoder, both apart from the jobs that wrote them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "basic_fixtures.hpp"
#include "cpc_bytes.hpp"
#include "disc_tools.hpp"
#include "folder_snapshot.hpp"
#include "header/amsdos_header.hpp"
#include "pty_session.hpp"
#include "tape/cpc_tape.hpp"
#include "tape_fixtures.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

std::string textOf(const BasicBytes& bytes) { return {bytes.begin(), bytes.end()}; }

// The file SAVE"NAME" writes of the loader, NAME as AMSDOS pads it ("LOADER  .BAS").
std::string savedLoader(const std::string& name, int type = 0) {
    AmsdosHeader header{};
    buildHeader(header, 0, type, 0x170, 0, name, static_cast<std::int32_t>(LOADER_PROGRAM.size()));
    return headerBytes(header) + textOf(LOADER_PROGRAM);
}

class BasicScriptTest : public ::testing::Test {
  protected:
    void SetUp() override {
        loader_ = readFile(fs::path(GORBEL_SOURCE_DIR) / "samples/loader.bas");
        writeFile(dir_ / "loader.bas", loader_);
    }

    ScriptedRun run(const std::vector<std::string>& arguments) {
        return runScripted(dir_.path(), arguments);
    }

    // Runs a call that must succeed, saying nothing.
    void expectDone(const std::vector<std::string>& arguments) {
        const ScriptedRun done = run(arguments);
        EXPECT_EQ(done.status, 0) << done.err;
        EXPECT_EQ(done.out, "");
        EXPECT_EQ(done.err, "");
    }

    // Runs a call that lists `expected`.
    void expectListed(const std::vector<std::string>& arguments, const std::string& expected) {
        const ScriptedRun listed = run(arguments);
        EXPECT_EQ(listed.status, 0) << listed.err;
        EXPECT_EQ(listed.out, expected);
        EXPECT_EQ(listed.err, "");
    }

    TempDir dir_;
    std::string loader_;
};

}  // namespace

TEST_F(BasicScriptTest, TheTextBecomesTheFileThatSaveWritesAndListsBack) {
    expectDone({"--tokenise", "loader.bas"});
    EXPECT_EQ(readFile(dir_ / "loader.BAS"), savedLoader("LOADER  .BAS"));
    expectListed({"--list", "loader.BAS"}, loader_);

    fs::create_directory(dir_ / "out");
    expectDone({"--tokenise", "loader.bas", "out/boot.bas"});
    EXPECT_EQ(readFile(dir_ / "out/boot.bas"), savedLoader("BOOT    .BAS"));
    // A text without a line end at its end and in CR LF makes the same program.
    std::string crlf;
    for (const char c : loader_.substr(0, loader_.size() - 1)) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    writeFile(dir_ / "crlf.txt", crlf);
    expectDone({"--tokenise", "crlf.txt", "crlf.bin"});
    EXPECT_EQ(readFile(dir_ / "crlf.bin"), savedLoader("CRLF    .BIN"));
}

TEST_F(BasicScriptTest, ListingTakesAProgramWithOrWithoutItsHeaderAndSeveralFiles) {
    writeFile(dir_ / "bare.bin", textOf(LOADER_PROGRAM));
    writeFile(dir_ / "padded.bas", savedLoader("LOADER  .BAS") + std::string(100, '\x1A'));
    expectListed({"--list", "bare.bin"}, loader_);
    expectListed({"--list", "padded.bas"}, loader_);
    expectListed({"--list", "bare.bin", "padded.bas"},
                 "==> bare.bin <==\n" + loader_ + "\n==> padded.bas <==\n" + loader_);
}

TEST_F(BasicScriptTest, WarningsAreOneLineEachAndTheFileIsWritten) {
    writeFile(dir_ / "twice.bas", "20 END\n10 CLS\n10 CLS:CLS\n30 PRINT \"caf\xC3\xA9\"\n");
    const ScriptedRun done = run({"--tokenise", "twice.bas"});
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(done.out, "");
    EXPECT_EQ(done.err,
              "gorbel: twice.bas:2 (ligne/line 10) : ligne 10 après la ligne 20 : elle est rangée "
              "à sa place/line 10 after line 20: it is put in its place\n"
              "gorbel: twice.bas:3 (ligne/line 10) : ligne 10 déjà donnée ligne 2 du texte : "
              "celle-ci la remplace/line 10 already given at line 2 of the text: this one "
              "replaces it\n"
              "gorbel: twice.bas:4:14 (ligne/line 30) : caractère hors de l'ASCII imprimable gardé "
              "tel quel : le CPC l'affiche avec son propre caractère/character outside printable "
              "ASCII kept as it is: the CPC shows its own character for it\n");
    expectListed({"--list", "twice.BAS"}, "10 CLS:CLS\n20 END\n30 PRINT \"caf\xC3\xA9\"\n");
}

TEST_F(BasicScriptTest, RefusalsAreOneLineTheirStatusAndNothingWritten) {
    writeFile(dir_ / "direct.bas", "10 CLS\n\nPRINT\n");
    writeFile(dir_ / "code.bas", "10 PRINT caf\xC3\xA9\n");
    writeFile(dir_ / "my loader.bas", loader_);
    writeFile(dir_ / "HELLO.BIN", readFile(fs::path(GORBEL_SOURCE_DIR) / "samples/HELLO.BIN"));
    writeFile(dir_ / "binary.bin", savedLoader("BINARY  .BIN", 2));
    writeFile(dir_ / "protected.bas", savedLoader("PROTECTEBAS", 1));
    ASSERT_EQ(run({"--disc=game.dsk", "--load=4000", "HELLO.BIN"}).status, 0);
    ASSERT_EQ(run({"--tape=game.cdt", "--load=4000", "HELLO.BIN"}).status, 0);
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string line;  // its start, after "gorbel: "
    };
    const std::vector<Case> cases = {
        {{"--tokenise", "direct.bas"}, 3, "direct.bas:3:1 : ligne sans numéro (Direct command"},
        {{"--tokenise", "code.bas"}, 3, "code.bas:1:13 (ligne/line 10) : octet &C3"},
        {{"--tokenise", "missing.bas"}, 1, "missing.bas : "},
        {{"--tokenise", "loader.bas", "./loader.bas"}, 2, "./loader.bas : le fichier CPC serait"},
        {{"--tokenise", "my loader.bas"}, 2, "my loader.BAS : "},
        {{"--tokenise", "--user=1", "loader.bas"}, 2, "--user : "},
        {{"--list", "HELLO.BIN"}, 3, "HELLO.BIN : "},
        {{"--list", "binary.bin"}, 3, "binary.bin : fichier de type 2, pas un programme BASIC"},
        {{"--list", "protected.bas"}, 3, "protected.bas : programme BASIC protégé (type 1)"},
        {{"--list", "loader.bas"}, 3, "loader.bas : un texte, pas un programme codé"},
        {{"--disc=game.dsk", "--tokenise", "direct.bas"}, 3, "direct.bas:3:1 : "},
        {{"--disc=game.dsk", "--list", "HELLO.BIN"}, 3, "game.dsk : HELLO.BIN : fichier de type 2"},
        {{"--disc=game.dsk", "--list", "NONE.BAS"}, 6, "game.dsk : "},
        {{"--tape=game.cdt", "--tokenise", "direct.bas"}, 3, "direct.bas:3:1 : "},
        {{"--tape=game.cdt", "--list", "HELLO.BIN"}, 3, "game.cdt : HELLO.BIN : fichier de type 2"},
        {{"--tape=game.cdt", "--list", "NONE"}, 6, "game.cdt : "},
        {{"--tape=game.cdt", "--list", "HELLO.BIN", "NONE"}, 2, ""},
    };
    for (const Case& c : cases) {
        const Snapshot before = snapshot(dir_.path());
        const ScriptedRun refused = run(c.arguments);
        const std::string call = c.arguments.back();
        EXPECT_EQ(refused.status, c.status) << call << ": " << refused.err;
        EXPECT_EQ(refused.err.substr(0, 8 + c.line.size()), "gorbel: " + c.line) << call;
        EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
        EXPECT_EQ(refused.out, "") << call;
        EXPECT_EQ(snapshot(dir_.path()), before) << call;
    }
}

TEST_F(BasicScriptTest, OnADiscTheFileIsWhatCpmcpReadsBack) {
    expectDone({"--disc=hello.dsk", "--tokenise", "loader.bas"});
    expectDone({"--disc=hello.dsk", "--tokenise", "--user=1", "--as=BOOT.BAS", "loader.bas"});
    expectListed({"--disc=hello.dsk", "--list", "loader.bas"}, loader_);
    expectListed({"--disc=hello.dsk", "--list", "--user=1", "BOOT.BAS"}, loader_);
    if (!haveTool("cpmcp")) GTEST_SKIP() << "cpmtools not installed";
    std::string output;
    ASSERT_EQ(runTool(dir_, "cpmcp -f cpcdata hello.dsk 0:LOADER.BAS loader.out", output), 0)
        << output;
    ASSERT_EQ(runTool(dir_, "cpmcp -f cpcdata hello.dsk 1:BOOT.BAS boot.out", output), 0) << output;
    // cpmcp copies whole records: the file, then the padding of its last one.
    const std::string expected = savedLoader("LOADER  .BAS");
    const std::string copied = readFile(dir_ / "loader.out");
    ASSERT_GE(copied.size(), expected.size());
    EXPECT_EQ(copied.substr(0, expected.size()), expected);
    EXPECT_EQ(readFile(dir_ / "boot.out").substr(0, expected.size()), savedLoader("BOOT    .BAS"));
}

TEST_F(BasicScriptTest, OnATapeTheFileIsABasicFileTheDecoderReadsBack) {
    expectDone({"--tape=hello.cdt", "--tokenise", "loader.bas"});
    expectDone({"--tape=hello.cdt", "--tokenise", "--speed=1000", "--as=SLOW", "loader.bas"});
    expectListed({"--tape=hello.cdt", "--list", "loader.bas"}, loader_);
    expectListed({"--tape=hello.cdt", "--list", "SLOW"}, loader_);
    std::vector<TapeEntry> files;
    std::string reason;
    ASSERT_TRUE(listTape(readBytes(dir_ / "hello.cdt"), files, reason)) << reason;
    ASSERT_EQ(files.size(), 2u);
    for (const TapeEntry& file : files) {
        EXPECT_EQ(file.fault, "") << file.name;
        EXPECT_EQ(file.fileType, 0) << file.name;
        EXPECT_EQ(file.loadAddress, 0x170) << file.name;
        EXPECT_EQ(file.execAddress, 0) << file.name;
        EXPECT_EQ(file.logicalLength, LOADER_PROGRAM.size()) << file.name;
        EXPECT_EQ(file.bytes, LOADER_PROGRAM) << file.name;
    }
    EXPECT_EQ(files[0].name, "LOADER.BAS");
    EXPECT_EQ(files[0].baud, 2000u);
    EXPECT_EQ(files[1].name, "SLOW");
    EXPECT_EQ(files[1].baud, 1000u);
}

TEST_F(BasicScriptTest, AtATerminalTheBytesOfAProgramCannotDriveIt) {
    // 10 PRINT "<ESC>[2J<ESC>]0;owned<BEL>": a clear screen and a new window title.
    const std::string string = "\x1B[2J\x1B]0;owned\x07";
    const std::string body = "\xBF\x20\x22" + string + "\x22";
    writeFile(dir_ / "evil.bas",
              textOf(programFromLines({{10, BasicBytes(body.begin(), body.end())}})));
    PtySession session(dir_.path(), {"--list", "evil.bas"});
    ASSERT_EQ(session.waitExit(), 0) << session.output();
    EXPECT_NE(session.output().find("10 PRINT \"?[2J?]0;owned?\""), std::string::npos)
        << session.output();
    EXPECT_EQ(session.output().find('\x1B'), std::string::npos) << session.output();
    // Into a file or a pipe, the listing is the program's bytes as they are.
    expectListed({"--list", "evil.bas"}, "10 PRINT \"" + string + "\"\n");
}
