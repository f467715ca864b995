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

#include "app/fault_text.hpp"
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

// Built from a range, so the zero bytes of a program stay in the string and do not end it.
std::string textOf(const BasicBytes& bytes) { return {bytes.begin(), bytes.end()}; }

// The file SAVE"NAME" writes of the loader, NAME as AMSDOS pads it ("LOADER  .BAS").
std::string savedLoader(const std::string& name, std::uint8_t type = 0) {
    // Put together here from buildHeader and the known bytes, without savedBasicFile, so that the
    // files the command writes are compared with something made apart from that function. A type
    // other than 0 makes the same bytes pass for another kind of file.
    AmsdosHeader header{};
    buildHeader(header, 0, type, 0x170, 0, name, static_cast<std::uint32_t>(LOADER_PROGRAM.size()));
    return headerBytes(header) + textOf(LOADER_PROGRAM);
}

// Gives each test a folder of its own that holds loader.bas, and runs the command in it.
// GoogleTest makes a new fixture object for every test, so files, discs and tapes written by one
// are not seen by another. Within a test the calls share the folder, and their order matters: a
// later call adds to or reads what an earlier one wrote.
class BasicScriptTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Kept as well as copied: the listings of the loader are compared with this text byte for
        // byte.
        loader_ = readFile(fs::path(GORBEL_SOURCE_DIR) / "samples/loader.bas");
        writeFile(dir_ / "loader.bas", loader_);
    }

    // File names in the arguments are relative to the test's folder, which keeps its path out of
    // the expected messages.
    ScriptedRun run(const std::vector<std::string>& arguments) {
        return runScripted(dir_.path(), arguments);
    }

    // Runs a call that must succeed, saying nothing.
    void expectDone(const std::vector<std::string>& arguments) {
        const ScriptedRun done = run(arguments);
        EXPECT_EQ(done.status, 0) << done.err;
        EXPECT_EQ(done.out, "");
        // A warning goes to the error output with status 0, so this check is the one that makes an
        // unexpected warning fail the test.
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
    // Without a second name the result is named after the text, with the extension BAS in
    // capitals, so the typed loader.bas stays as it was.
    EXPECT_EQ(readFile(dir_ / "loader.BAS"), savedLoader("LOADER  .BAS"));
    expectListed({"--list", "loader.BAS"}, loader_);

    fs::create_directory(dir_ / "out");
    expectDone({"--tokenise", "loader.bas", "out/boot.bas"});
    // The name in the header comes from the file written, not from the text read, and the folder
    // is left out of it.
    EXPECT_EQ(readFile(dir_ / "out/boot.bas"), savedLoader("BOOT    .BAS"));
    // A text without a line end at its end and in CR LF makes the same program.
    std::string crlf;
    // The last character, a line feed, is cut off, and each line feed left gets a carriage return
    // before it.
    for (const char c : loader_.substr(0, loader_.size() - 1)) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    writeFile(dir_ / "crlf.txt", crlf);
    expectDone({"--tokenise", "crlf.txt", "crlf.bin"});
    // The extension BIN changes only the name in the header: the type is still 0, that of a BASIC
    // program.
    EXPECT_EQ(readFile(dir_ / "crlf.bin"), savedLoader("CRLF    .BIN"));
}

TEST_F(BasicScriptTest, ListingTakesAProgramWithOrWithoutItsHeaderAndSeveralFiles) {
    // The program without its 128 bytes of header, then the same with a header and 100 bytes of
    // padding, which must not show in the listing.
    writeFile(dir_ / "bare.bin", textOf(LOADER_PROGRAM));
    writeFile(dir_ / "padded.bas", savedLoader("LOADER  .BAS") + std::string(100, '\x1A'));
    expectListed({"--list", "bare.bin"}, loader_);
    expectListed({"--list", "padded.bas"}, loader_);
    // With several files each listing gets a heading, and a blank line comes before the second
    // one. A single file is listed bare, so that its output can be used as a text again.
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
    // One file for each cause of refusal. The same two bytes that are kept between quotes are
    // refused in code.bas, where they stand outside them.
    writeFile(dir_ / "direct.bas", "10 CLS\n\nPRINT\n");
    writeFile(dir_ / "code.bas", "10 PRINT caf\xC3\xA9\n");
    writeFile(dir_ / "my loader.bas", loader_);
    writeFile(dir_ / "HELLO.BIN", readFile(fs::path(GORBEL_SOURCE_DIR) / "samples/HELLO.BIN"));
    // The body is a valid BASIC program in both of these files, so only the type in the header can
    // make --list refuse them.
    writeFile(dir_ / "binary.bin", savedLoader("BINARY  .BIN", 2));
    writeFile(dir_ / "protected.bas", savedLoader("PROTECTEBAS", 1));
    writeFile(dir_ / "point.bas", "10 CLS\n20 GOTO 10.5\n");
    writeFile(dir_ / "frame.bas", "10 CLS\n20 FRAME\n");
    // These three runs make frame.BAS, game.dsk and game.cdt, which cases below read. They are
    // asserted and come before the first snapshot, because a missing file would make those cases
    // fail for another reason.
    ASSERT_EQ(run({"--tokenise", "frame.bas"}).status, 0);
    ASSERT_EQ(
        run({"--disc=game.dsk", "--load=4000", "HELLO.BIN", "--tokenise", "frame.bas"}).status, 0);
    ASSERT_EQ(run({"--tape=game.cdt", "--load=4000", "HELLO.BIN", "--tokenise", "--basic=1.1",
                   "frame.bas"})
                  .status,
              0);
    // An empty line still has the "gorbel: " start checked, with nothing asked of the words after
    // it.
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
        // The CPC refuses a point in a line number right after its word.
        {{"--tokenise", "point.bas"},
         3,
         "point.bas:2:9 (ligne/line 20) : numéro de ligne avec un point après GOTO"},
        {{"--disc=game.dsk", "--tokenise", "point.bas"}, 3, "point.bas:2:9 (ligne/line 20) : "},
        {{"--tokenise", "--basic=1.2", "loader.bas"}, 2, "--basic=1.2 : 1.0 ou/or 1.1"},
        {{"--tokenise", "--basic", "loader.bas"}, 2, "loader.bas : 1.0 ou/or 1.1"},
        {{"--list", "--basic=1.0", "frame.BAS"},
         3,
         "frame.BAS : ligne/line 20, octet/byte 10 : FRAME : un mot du BASIC 1.1"},
        {{"--disc=game.dsk", "--list", "--basic=1.0", "FRAME.BAS"},
         3,
         "game.dsk : FRAME.BAS : ligne/line 20, octet/byte 10 : FRAME : "},
        {{"--tape=game.cdt", "--list", "--basic=1.0", "FRAME.BAS"},
         3,
         "game.cdt : FRAME.BAS : ligne/line 20, octet/byte 10 : FRAME : "},
        {{"--disc=game.dsk", "--cat", "--basic=1.0"}, 2, "--basic : "},
    };
    for (const Case& c : cases) {
        // Taken anew for each case, so that a file left behind or changed is blamed on the call
        // that did it.
        const Snapshot before = snapshot(dir_.path());
        const ScriptedRun refused = run(c.arguments);
        const std::string call = c.arguments.back();
        EXPECT_EQ(refused.status, c.status) << call << ": " << refused.err;
        // 8 is the length of "gorbel: ". Only the start is compared, since the rest of the message
        // may go on in both languages.
        EXPECT_EQ(refused.err.substr(0, 8 + c.line.size()), "gorbel: " + c.line) << call;
        // Exactly one line end: the message is neither split nor followed by a second one.
        EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
        EXPECT_EQ(refused.out, "") << call;
        EXPECT_EQ(snapshot(dir_.path()), before) << call;
    }
}

TEST_F(BasicScriptTest, OnADiscTheFileIsWhatCpmcpReadsBack) {
    // The file that the loader loads, in both user areas.
    writeFile(dir_ / "HELLO.BIN",
              cpcFileOf("HELLO.BIN", readFile(fs::path(GORBEL_SOURCE_DIR) / "samples/HELLO.BIN")));
    // HELLO.BIN goes on first, in user areas 0 and 1, so that it is already there when each loader
    // is written; expectDone accepts no message from those calls.
    expectDone({"--disc=hello.dsk", "--put", "HELLO.BIN", "--put", "--user=1", "HELLO.BIN"});
    expectDone({"--disc=hello.dsk", "--tokenise", "loader.bas"});
    expectDone({"--disc=hello.dsk", "--tokenise", "--user=1", "--as=BOOT.BAS", "loader.bas"});
    // The name is typed in small letters and still finds LOADER.BAS.
    expectListed({"--disc=hello.dsk", "--list", "loader.bas"}, loader_);
    expectListed({"--disc=hello.dsk", "--list", "--user=1", "BOOT.BAS"}, loader_);
    // Skipping leaves the test here, after the checks that need no outside tool, so those run on
    // every machine.
    if (!haveTool("cpmcp")) GTEST_SKIP() << "cpmtools not installed";
    std::string output;
    // The digit before the colon is the user area that cpmcp reads from.
    ASSERT_EQ(runTool(dir_, "cpmcp -f cpcdata hello.dsk 0:LOADER.BAS loader.out", output), 0)
        << output;
    ASSERT_EQ(runTool(dir_, "cpmcp -f cpcdata hello.dsk 1:BOOT.BAS boot.out", output), 0) << output;
    // cpmcp copies whole records: the file, then the padding of its last one.
    const std::string expected = savedLoader("LOADER  .BAS");
    const std::string copied = readFile(dir_ / "loader.out");
    // Checked first so that a copy cut short is reported by its size.
    ASSERT_GE(copied.size(), expected.size());
    EXPECT_EQ(copied.substr(0, expected.size()), expected);
    // The same size serves for both files: the name has a fixed width in the header, and the
    // program is the same.
    EXPECT_EQ(readFile(dir_ / "boot.out").substr(0, expected.size()), savedLoader("BOOT    .BAS"));
}

TEST_F(BasicScriptTest, OnATapeTheFileIsABasicFileTheDecoderReadsBack) {
    // The loader goes on, with the word that HELLO.BIN, which it loads, is not after it.
    for (const std::vector<std::string>& call : std::vector<std::vector<std::string>>{
             {"--tape=hello.cdt", "--tokenise", "loader.bas"},
             {"--tape=hello.cdt", "--tokenise", "--speed=1000", "--as=SLOW", "loader.bas"}}) {
        // The second call adds to the tape made by the first. Each gives the warning, because no
        // HELLO.BIN follows either program, and the status stays 0: the file is written all the
        // same.
        const ScriptedRun done = run(call);
        EXPECT_EQ(done.status, 0) << done.err;
        EXPECT_EQ(done.err,
                  "gorbel: loader.bas : attention, ligne 40, LOAD\"HELLO.BIN\" : pas de fichier "
                  "HELLO.BIN après lui sur la cassette/warning: line 40, LOAD\"HELLO.BIN\": no "
                  "file HELLO.BIN after it on the tape\n");
    }
    expectListed({"--tape=hello.cdt", "--list", "loader.bas"}, loader_);
    expectListed({"--tape=hello.cdt", "--list", "SLOW"}, loader_);
    std::vector<TapeEntry> files;
    CdtFault fault;
    // The tape is decoded here directly, which shows header fields and speed that the --list calls
    // above do not print.
    ASSERT_TRUE(listTape(readBytes(dir_ / "hello.cdt"), files, fault)) << cdtFaultReason(fault);
    // Asserted because both entries are indexed below. The order is that of the calls.
    ASSERT_EQ(files.size(), 2u);
    for (const TapeEntry& file : files) {
        EXPECT_EQ(tapeFileFaultReason(file.fault), "") << file.name;
        EXPECT_EQ(file.fileType, 0) << file.name;
        EXPECT_EQ(file.loadAddress, 0x170) << file.name;
        EXPECT_EQ(file.execAddress, 0) << file.name;
        EXPECT_EQ(file.logicalLength, LOADER_PROGRAM.size()) << file.name;
        // The decoded bytes are the program alone; its type, addresses and length come in fields
        // of their own.
        EXPECT_EQ(file.bytes, LOADER_PROGRAM) << file.name;
    }
    EXPECT_EQ(files[0].name, "LOADER.BAS");
    // 2000 baud is the speed when --speed is not given.
    EXPECT_EQ(files[0].baud, 2000u);
    // The name given with --as is used as it stands, without an extension added.
    EXPECT_EQ(files[1].name, "SLOW");
    EXPECT_EQ(files[1].baud, 1000u);
}

TEST_F(BasicScriptTest, AtATerminalTheBytesOfAProgramCannotDriveIt) {
    // 10 PRINT "<ESC>[2J<ESC>]0;owned<BEL>": a clear screen and a new window title.
    const std::string string = "\x1B[2J\x1B]0;owned\x07";
    // The body is written directly as PRINT (BF), a space and the quoted string, without the
    // tokeniser, so the control bytes reach --list whatever the tokeniser accepts.
    const std::string body = "\xBF\x20\x22" + string + "\x22";
    writeFile(dir_ / "evil.bas",
              textOf(programFromLines({{10, BasicBytes(body.begin(), body.end())}})));
    // The session gives the command a terminal as its output, where run() collects the output as
    // plain text. The two checks of this test differ only in that.
    PtySession session(dir_.path(), {"--list", "evil.bas"});
    ASSERT_EQ(session.waitExit(), 0) << session.output();
    // Each control byte is shown as a question mark and the characters after it stay, so the line
    // can still be read but moves nothing on the screen.
    EXPECT_NE(session.output().find("10 PRINT \"?[2J?]0;owned?\""), std::string::npos)
        << session.output();
    // Searches the whole output, not only the listed line, for an escape byte.
    EXPECT_EQ(session.output().find('\x1B'), std::string::npos) << session.output();
    // Into a file or a pipe, the listing is the program's bytes as they are.
    expectListed({"--list", "evil.bas"}, "10 PRINT \"" + string + "\"\n");
}

// The same text made by each BASIC, and listed by each: a 464 stores FRAME as a name
// and =< as two symbols; its LIST stops at a line that holds 1.1's FRAME.
TEST_F(BasicScriptTest, BasicOneZeroIsWhatA464StoresAndLists) {
    writeFile(dir_ / "words.bas", "10 FRAME:IF a=<1 THEN 10\n");
    // In 1.1 FRAME is the single byte E0, and =< becomes F3, the same word as <=.
    const std::string body11 = "E0 01 A1 20 0D 00 00 E1 F3 0F 20 EB 20 1E 0A 00";
    // In 1.0 FRAME is stored as a variable: 0D 00 00, then its letters, the last with its high bit
    // set (45 becomes C5). =< stays as two symbols, EF and F1.
    const std::string body10 =
        "0D 00 00 46 52 41 4D C5 01 A1 20 0D 00 00 E1 EF F1 0F 20 EB 20 1E 0A 00";
    // Drops the 128 bytes of the header, whose name differs from file to file, so that only the
    // programs are compared.
    const auto programOfFile = [this](const std::string& name) {
        const std::string file = readFile(dir_ / name);
        return hexText(BasicBytes(file.begin() + 128, file.end()));
    };
    const auto lineOf = [](const std::string& body) {
        return hexText(programFromLines({{10, hexBytes(body)}}));
    };
    // Four calls for two results: 1.1 is also what is used without the option, and the value may
    // follow an equals sign or be the next word.
    expectDone({"--tokenise", "words.bas", "w11.bas"});
    expectDone({"--tokenise", "--basic=1.1", "words.bas", "w11b.bas"});
    expectDone({"--tokenise", "--basic=1.0", "words.bas", "w10.bas"});
    expectDone({"--tokenise", "--basic", "1.0", "words.bas", "w10b.bas"});
    EXPECT_EQ(programOfFile("w11.bas"), lineOf(body11));
    EXPECT_EQ(programOfFile("w11b.bas"), lineOf(body11));
    EXPECT_EQ(programOfFile("w10.bas"), lineOf(body10));
    EXPECT_EQ(programOfFile("w10b.bas"), lineOf(body10));
    // The 1.0 bytes list the same in both versions, since they hold no word that 1.0 lacks.
    expectListed({"--list", "w10.bas"}, "10 FRAME:IF a=<1 THEN 10\n");
    expectListed({"--list", "--basic=1.0", "w10.bas"}, "10 FRAME:IF a=<1 THEN 10\n");
    // The order typed is lost in 1.1: the one byte F3 always lists as <=.
    expectListed({"--list", "w11.bas"}, "10 FRAME:IF a<=1 THEN 10\n");

    // On a disc and on a tape, in a group of its own among others.
    expectDone({"--disc=w.dsk", "--new", "--tokenise", "--basic=1.0", "--as=W10.BAS", "words.bas",
                "--tokenise", "--as=W11.BAS", "words.bas"});
    // Both programs were written by one call. --basic=1.0 held for its own --tokenise only, and
    // the second one went back to 1.1.
    expectListed({"--disc=w.dsk", "--list", "--basic=1.0", "W10.BAS"},
                 "10 FRAME:IF a=<1 THEN 10\n");
    expectListed({"--disc=w.dsk", "--list", "W11.BAS"}, "10 FRAME:IF a<=1 THEN 10\n");
    expectDone({"--tape=w.cdt", "--new", "--tokenise", "--basic=1.0", "--as=W10", "words.bas"});
    expectListed({"--tape=w.cdt", "--list", "--basic=1.0", "W10"}, "10 FRAME:IF a=<1 THEN 10\n");
    std::vector<TapeEntry> files;
    CdtFault fault;
    ASSERT_TRUE(listTape(readBytes(dir_ / "w.cdt"), files, fault)) << cdtFaultReason(fault);
    ASSERT_EQ(files.size(), 1u);
    // The bytes are compared as well as the listing, because FRAME would read the same in a
    // listing if it had been stored as the 1.1 word.
    EXPECT_EQ(hexText(files[0].bytes), lineOf(body10));
}

// Most tapes are loaded by a 464: a program that holds a word it lacks is warned of
// when it goes onto a tape, unless --basic says which BASIC it is for.
TEST_F(BasicScriptTest, OnATapeAWordThatA464LacksIsWarnedOfWithoutBasic) {
    // FRAME between quotes is text and must not count. Of the two 1.1 words after it, the warning
    // names the first, where a 464 would stop.
    writeFile(dir_ / "gfx.bas", "10 CLS\n20 PRINT \"FRAME\":GRAPHICS PEN 1:FRAME\n");
    const ScriptedRun warned = run({"--tape=gfx.cdt", "--tokenise", "gfx.bas"});
    // A warning, not a refusal: the status is 0 and the file is on the tape.
    EXPECT_EQ(warned.status, 0) << warned.err;
    EXPECT_EQ(warned.err,
              "gorbel: gfx.bas (ligne/line 20) : GRAPHICS est un mot du BASIC 1.1 : un 464 "
              "s'arrête là (Syntax error)/GRAPHICS is a BASIC 1.1 word: a 464 stops there "
              "(Syntax error)\n");
    // The file went on all the same, as 1.1 stores it.
    expectListed({"--tape=gfx.cdt", "--list", "GFX.BAS"},
                 "10 CLS\n20 PRINT \"FRAME\":GRAPHICS PEN 1:FRAME\n");
    // Naming either version silences the warning, and expectDone fails if one is still printed.
    expectDone({"--tape=gfx.cdt", "--tokenise", "--basic=1.1", "--as=GFX11", "gfx.bas"});
    expectDone({"--tape=gfx.cdt", "--tokenise", "--basic=1.0", "--as=GFX10", "gfx.bas"});
    writeFile(dir_ / "plain.bas", "10 MODE 1:PRINT \"HI\"\n");
    // No option here, and no warning either: the program holds no 1.1 word, so the message depends
    // on the words and not on the missing option alone.
    expectDone({"--tape=gfx.cdt", "--tokenise", "--as=PLAIN", "plain.bas"});
    // A disc is read by a 664 or a 6128: no warning.
    expectDone({"--disc=gfx.dsk", "--tokenise", "gfx.bas"});
}

TEST_F(BasicScriptTest, ABarWithoutANameIsStoredAsTheCpcStoresItWithAWarning) {
    writeFile(dir_ / "bar.bas", "10 | :CLS\n");
    // Column 4 in the warning is the bar itself, after the three characters of "10 ".
    const ScriptedRun done = run({"--tokenise", "bar.bas"});
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(done.err,
              "gorbel: bar.bas:1:4 (ligne/line 10) : | sans nom de commande : le CPC le garde, "
              "mais la ligne échoue quand elle est exécutée/| without a command name: the CPC "
              "keeps it, but the line fails when it runs\n");
    const std::string file = readFile(dir_ / "bar.BAS");
    // The byte 80 after the bar (7C) is the high bit that marks the last letter of a name, here
    // with no letter under it. The space, the separator 01 and CLS (8A) follow as usual.
    EXPECT_EQ(hexText(BasicBytes(file.begin() + 128, file.end())),
              hexText(programFromLines({{10, hexBytes("7C 80 20 01 8A")}})));
    expectListed({"--list", "bar.BAS"}, "10 | :CLS\n");
}

// A text of many faulty lines: the first hundred warnings, then one line that counts
// the rest.
TEST_F(BasicScriptTest, PastAHundredWarningsOneLineCountsTheRest) {
    std::string text;
    for (int line = 0; line < 250; ++line) text += "10 CLS\n";
    writeFile(dir_ / "many.bas", text);
    const ScriptedRun done = run({"--tokenise", "many.bas"});
    EXPECT_EQ(done.status, 0) << done.err;
    // A hundred warnings and the line that counts the rest.
    EXPECT_EQ(std::count(done.err.begin(), done.err.end(), '\n'), 101) << done.err;
    EXPECT_NE(done.err.find("gorbel: many.bas:101 (ligne/line 10) : ligne 10 déjà donnée"),
              std::string::npos);
    EXPECT_EQ(done.err.find("many.bas:102 "), std::string::npos);
    EXPECT_TRUE(done.err.ends_with(
        "gorbel: many.bas : et 149 avertissements de plus/and 149 more warnings\n"))
        << done.err;
    expectListed({"--list", "many.BAS"}, "10 CLS\n");
}
