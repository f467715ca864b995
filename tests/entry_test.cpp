// Menu choice 1 at a real terminal: the dialog screen, the answers as typed, the
// confirmation, and the CPC file that results.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <span>
#include <string>

#include "cpc_bytes.hpp"
#include "dialog.hpp"
#include "header/amsdos_header.hpp"
#include "pty_session.hpp"
#include "screens.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Gives each test its own directory and a session already at the menu. The session is a local of
// the test body, so it is destroyed before dir_, the directory it runs in. start() returns a
// value, which rules out ASSERT_TRUE: a menu that never comes is recorded as a failure and the
// session is still returned.
class EntryTest : public ::testing::Test {
  protected:
    std::unique_ptr<PtySession> start(const std::vector<std::string>& arguments) {
        auto session = std::make_unique<PtySession>(dir_.path(), arguments);
        EXPECT_TRUE(reachMenu(*session));
        return session;
    }

    TempDir dir_;
};

}  // namespace

TEST_F(EntryTest, WorkedExampleScreenAndFileByteForByte) {
    writeFile(dir_ / "GAME.BIN", GAME_1000_BYTES);
    auto session = start({"GAME.BIN", "GAME.CPC"});
    ASSERT_TRUE(openAndAnswerDialog(*session, {"0", "2", "4000", "4000"}));
    EXPECT_EQ(session->screen(),
              crlf(dialogScreen(1000, {"0\n", "2\n", "4000\n", "4000\n"}, "448")));
    // The key 1 was echoed behind the menu's prompt, before the dialog cleared it.
    EXPECT_NE(session->output().find(MENU_PROMPT + "1" + std::string(CLEAR)), std::string::npos);
    // Marking before the key makes sinceMark() begin with the program's reaction to it, so an
    // echoed O would stand in front of the clear sequence.
    session->mark();
    ASSERT_TRUE(session->pressKey("O"));
    ASSERT_TRUE(reachMenu(*session));
    // The confirmation key is not echoed: the menu follows at once.
    EXPECT_EQ(session->sinceMark().substr(0, CLEAR.size()), CLEAR);
    // The CPC file has grown to 1128 bytes: 128 of header and the 1000 of GAME.BIN.
    EXPECT_EQ(session->screen(), crlf(menuFor("GAME.BIN", 1000, "GAME.CPC", 1128)));
    EXPECT_EQ(readFile(dir_ / "GAME.CPC"), headerBytes(WORKED_EXAMPLE) + GAME_1000_BYTES);
    EXPECT_TRUE(quitFromMenu(*session));
    EXPECT_EQ(readFile(dir_ / "GAME.BIN"), GAME_1000_BYTES);
}

TEST_F(EntryTest, OnlyOAndYConfirm) {
    struct Case {
        const char* key;
        bool confirms;
    };
    const Case cases[] = {{"O", true},  {"o", true},        {"Y", true},   {"y", true},
                          {"N", false}, {"n", false},       {"\r", false}, {"\x1b", false},
                          {"0", false}, {"\xc3\x93", false}};  // Ó: its code is no letter
    for (const Case& confirmation : cases) {
        // A fresh directory for each key keeps a file written by a confirming case from being
        // measured in a declining one.
        TempDir dir;
        writeFile(dir / "GAME.BIN", patternBytes(10));
        PtySession session(dir.path(), {"GAME.BIN", "GAME.CPC"});
        ASSERT_TRUE(insertHeader(session, {"0", "2", "4000", "4000"}, confirmation.key));
        // Confirmed, the file holds 128 + 10 = 138 bytes. Declined, it must still exist with 0
        // bytes: this form of file_size throws when the file is missing.
        const std::size_t expected = confirmation.confirms ? 138 : 0;
        EXPECT_EQ(fs::file_size(dir / "GAME.CPC"), expected) << confirmation.key;
        EXPECT_EQ(session.screen(),
                  crlf(menuFor("GAME.BIN", 10, "GAME.CPC", static_cast<long>(expected))))
            << confirmation.key;
        EXPECT_TRUE(quitFromMenu(session));
    }
}

// The arrow key sends three bytes in one go, beginning with Escape. Escape declines the header,
// and what remains of the key reaches the menu, which draws itself once more.
TEST_F(EntryTest, ArrowKeyAtConfirmationDeclinesAndItsSecondCodeRedrawsTheMenu) {
    writeFile(dir_ / "GAME.BIN", patternBytes(10));
    auto session = start({"GAME.BIN", "GAME.CPC"});
    ASSERT_TRUE(insertHeader(*session, {"0", "2", "4000", "4000"}, "\x1b[B"));
    ASSERT_TRUE(session->waitForRawMode());
    // Collects output for a while so that the second redraw is counted; counting as soon as the
    // first menu appears could give 3.
    session->drain(300ms);
    // One clear for the first menu, one for the dialog, two menus after it.
    EXPECT_EQ(session->clearCount(), 4u);
    EXPECT_EQ(fs::file_size(dir_ / "GAME.CPC"), 0u);
    EXPECT_TRUE(quitFromMenu(*session));
}

// The second round uses different answers for all four fields, so any field left over from the
// first header would show. The size must stay at 128 + 300 = 428 bytes; a header put in front of
// the earlier result would make it 556.
TEST_F(EntryTest, TwoConfirmationsLeaveTheSecondHeaderAtTheSameSize) {
    writeFile(dir_ / "GAME.BIN", patternBytes(300));
    auto session = start({"GAME.BIN", "GAME.CPC"});
    ASSERT_TRUE(insertHeader(*session, {"0", "2", "4000", "4000"}, "o"));
    EXPECT_EQ(readFile(dir_ / "GAME.CPC"),
              builtHeader(0, 2, 0x4000, 0x4000, "GAME.CPC", 300) + patternBytes(300));
    ASSERT_TRUE(insertHeader(*session, {"7", "0", "170", "BE00"}, "y"));
    EXPECT_EQ(session->screen(), crlf(menuFor("GAME.BIN", 300, "GAME.CPC", 428)));
    EXPECT_EQ(readFile(dir_ / "GAME.CPC"),
              builtHeader(7, 0, 0x170, 0xBE00, "GAME.CPC", 300) + patternBytes(300));
    // A refusal after them leaves the file as the second confirmation wrote it.
    ASSERT_TRUE(insertHeader(*session, {"1", "1", "1", "1"}, "n"));
    EXPECT_EQ(readFile(dir_ / "GAME.CPC"),
              builtHeader(7, 0, 0x170, 0xBE00, "GAME.CPC", 300) + patternBytes(300));
    EXPECT_TRUE(quitFromMenu(*session));
}

namespace {

// One row of the table: the four answers in the order the dialog asks for them, and the numbers
// expected from them. `what` names the row in failure messages.
struct AnswerCase {
    const char* what;
    std::array<std::string, 4> answers;
    std::int32_t user, type, load, exec;  // the values the header must hold
};

}  // namespace

// Answers as people type them: the header holds the hexadecimal value of each
// answer's first word, in any notation in use for one, cut to its field.
TEST_F(EntryTest, AnswersAsTyped) {
    const std::vector<AnswerCase> cases = {
        {"lower case and leading zeros", {"ff", "3", "0fa0", "fA0"}, 0xFF, 3, 0xFA0, 0xFA0},
        {"wider than the fields", {"100", "104", "12345", "FFFFFFFF"}, 0, 4, 0x2345, 0xFFFF},
        {"longer than the answer buffers",
         {"0000000001", "00000002", "123456789", "ABCDE1234"},
         1,
         2,
         0x6789,
         0x1234},
        {"the CPC's prefixes", {"&1", "#2", "&4000", "&fa0"}, 1, 2, 0x4000, 0xFA0},
        {"BASIC's and C's prefixes, either case",
         {"&hFF", "0X3", "&H170", "0xbe00"},
         0xFF,
         3,
         0x170,
         0xBE00},
        {"a prefix before a long word",
         {"&0000000001", "#104", "0x123456789", "&HFFFFFFFF"},
         1,
         4,
         0x6789,
         0xFFFF},
        {"extra words are dropped",
         {"12 34", "2 3", "4000 8000", "  8000\t9000"},
         0x12,
         2,
         0x4000,
         0x8000},
    };
    for (const AnswerCase& answer : cases) {
        TempDir dir;
        writeFile(dir / "GAME.BIN", patternBytes(5));
        PtySession session(dir.path(), {"GAME.BIN", "GAME.CPC"});
        ASSERT_TRUE(insertHeader(session, answer.answers, "O")) << answer.what;
        const std::string file = readFile(dir / "GAME.CPC");
        EXPECT_EQ(file.substr(0, HEADER_SIZE),
                  builtHeader(answer.user, answer.type, answer.load, answer.exec, "GAME.CPC", 5))
            << answer.what;
        EXPECT_EQ(file.substr(HEADER_SIZE), patternBytes(5)) << answer.what;
        EXPECT_TRUE(quitFromMenu(session));
    }
}

namespace {

// What the dialog shows after a word that is no hexadecimal number: the echo of
// the word, one line that names it, and the question's last line again.
std::string askedAgain(const std::string& shownWord, std::size_t question) {
    const std::string& text = QUESTIONS[question];
    return shownWord + "\n" + shownWord +
           " : pas un nombre hexadécimal/not a hexadecimal number (4000, &4000)\n" +
           text.substr(text.rfind('\n') + 1);
}

}  // namespace

// A word that is still no hexadecimal number once a prefix is read is refused,
// and its question asked again, whichever question it answers, as often as it
// takes; the answer that follows is the one the header holds.
TEST_F(EntryTest, AWordThatIsNoHexadecimalNumberIsAskedAgain) {
    const std::string refused[] = {"4000h",    "-1",     "+4000",   "&",     "0x",
                                   "&H",       "&&4000", "0x&4000", "#0x10", "1g",
                                   "\xc3\xa9", "40;00",  "$(ls)"};
    const std::array<std::string, 4> good = {"0", "2", "4000", "4000"};
    for (std::size_t question = 0; question < QUESTIONS.size(); ++question) {
        TempDir dir;
        writeFile(dir / "GAME.BIN", GAME_1000_BYTES);
        PtySession session(dir.path(), {"GAME.BIN", "GAME.CPC"});
        ASSERT_TRUE(reachMenu(session));
        ASSERT_TRUE(session.pressKey("1"));
        std::array<std::string, 4> echoes;
        for (std::size_t index = 0; index < QUESTIONS.size(); ++index) {
            ASSERT_TRUE(session.waitFor(crlf(QUESTIONS[index]))) << session.sinceMark();
            session.mark();
            for (const std::string& word :
                 index == question ? std::span(refused) : std::span<const std::string>()) {
                session.send(word + "\r");
                const std::string again = askedAgain(word, index);
                ASSERT_TRUE(session.waitFor(crlf(again))) << word << ": " << session.sinceMark();
                ASSERT_TRUE(session.waitForRawMode());
                session.mark();
                echoes[index] += again;
            }
            session.send(good[index] + "\r");
            echoes[index] += good[index] + "\n";
        }
        ASSERT_TRUE(session.waitFor(crlf(CONFIRM_PROMPT)));
        EXPECT_EQ(session.screen(), crlf(dialogScreen(1000, echoes, "448"))) << question;
        ASSERT_TRUE(session.pressKey("O"));
        ASSERT_TRUE(reachMenu(session));
        EXPECT_EQ(readFile(dir / "GAME.CPC"), headerBytes(WORKED_EXAMPLE) + GAME_1000_BYTES)
            << question;
        EXPECT_TRUE(quitFromMenu(session));
    }
}

// Answers read from a file: a refused word is asked again and the next line
// answers it; where the input ends instead, the answer is empty (0) and the
// dialog goes on, so that it never waits without end.
TEST_F(EntryTest, ARefusedWordFromARedirectedInputTakesTheNextLine) {
    struct Case {
        const char* what;
        std::string answers;
        std::int32_t user, type, load, exec;
        std::size_t refusals;
    };
    const Case cases[] = {
        {"the next line answers", "&H7\nBIN\n2\n$4000\n&4000\n170\n", 7, 2, 0x4000, 0x170, 2},
        {"rest of a refused line dropped", "zz 5\n1\n4\n4000\n", 1, 4, 0x4000, 0, 1},
        {"the input ends", "3\n2\n4000\nnope\n", 3, 2, 0x4000, 0, 1},
        // The word is named in its safe form: an escape in it cannot clear the window.
        {"a control byte", "\x1b[2J\n1\n2\n3\n4\n", 1, 2, 3, 4, 1},
    };
    for (const Case& input : cases) {
        TempDir dir;
        writeFile(dir / "GAME.BIN", patternBytes(5));
        writeFile(dir / "answers", input.answers);
        StartOptions fromFile;
        fromFile.input = Input::File;
        fromFile.inputFile = dir / "answers";
        PtySession session(dir.path(), {"GAME.BIN", "GAME.CPC"}, fromFile);
        ASSERT_TRUE(reachMenu(session)) << input.what;
        session.mark();
        ASSERT_TRUE(session.pressKey("1"));
        ASSERT_TRUE(session.waitFor(crlf(CONFIRM_PROMPT))) << input.what;
        const std::string shown = session.sinceMark();
        std::size_t refusals = 0;
        for (std::size_t at = 0;
             (at = shown.find("not a hexadecimal number", at)) != std::string::npos; ++at) {
            ++refusals;
        }
        EXPECT_EQ(refusals, input.refusals) << input.what;
        EXPECT_EQ(shown.find('\x1b', shown.find("Taille/Size")), std::string::npos) << input.what;
        session.mark();
        ASSERT_TRUE(session.pressKey("o"));
        ASSERT_TRUE(reachMenu(session));
        EXPECT_EQ(readFile(dir / "GAME.CPC").substr(0, HEADER_SIZE),
                  builtHeader(input.user, input.type, input.load, input.exec, "GAME.CPC", 5))
            << input.what;
        EXPECT_TRUE(quitFromMenu(session));
    }
}

// Drives the dialog one question at a time, since the point is what happens between the answers.
// Each mark() is set before sending, so that the checks after it look at new output.
TEST_F(EntryTest, EnterAloneDoesNotAnswerAndEndOfInputGivesAnEmptyAnswer) {
    writeFile(dir_ / "GAME.BIN", patternBytes(5));
    auto session = start({"GAME.BIN", "GAME.CPC"});
    ASSERT_TRUE(session->pressKey("1"));
    ASSERT_TRUE(session->waitFor(crlf(QUESTIONS[0])));
    session->mark();
    session->send("\r\r");  // empty lines: still waiting for the user number
    // That a question does not appear can only be checked after giving it time to come, hence the
    // wait before the search.
    session->drain(200ms);
    EXPECT_EQ(session->sinceMark().find("Type de fichier"), std::string::npos);
    session->send("5\r");
    ASSERT_TRUE(session->waitFor(crlf(QUESTIONS[1])));
    session->mark();
    session->send("\x04");  // Ctrl-D: end of input, the file type is 0
    ASSERT_TRUE(session->waitFor(crlf(QUESTIONS[2])));
    session->mark();
    // The dialog must go on reading after the end of input: this answer and the next have to
    // arrive in the header as 0x4000, behind a file type of 0.
    session->send("4000\r");
    ASSERT_TRUE(session->waitFor(crlf(QUESTIONS[3])));
    session->mark();
    session->send("4000\r");
    ASSERT_TRUE(session->waitFor(crlf(CONFIRM_PROMPT)));
    ASSERT_TRUE(session->pressKey("o"));
    ASSERT_TRUE(reachMenu(*session));
    EXPECT_EQ(readFile(dir_ / "GAME.CPC").substr(0, HEADER_SIZE),
              builtHeader(5, 0, 0x4000, 0x4000, "GAME.CPC", 5));
    EXPECT_TRUE(quitFromMenu(*session));
}

// With no data to copy, the result is exactly the 128 header bytes, and the length given to the
// header is 0.
TEST_F(EntryTest, EmptyDosFileGivesTheHeaderAlone) {
    writeFile(dir_ / "EMPTY.BIN", "");
    auto session = start({"EMPTY.BIN", "EMPTY.CPC"});
    ASSERT_TRUE(insertHeader(*session, {"0", "2", "4000", "4000"}, "o"));
    EXPECT_EQ(session->screen(), crlf(menuFor("EMPTY.BIN", 0, "EMPTY.CPC", 128)));
    EXPECT_EQ(readFile(dir_ / "EMPTY.CPC"), builtHeader(0, 2, 0x4000, 0x4000, "EMPTY.CPC", 0));
    EXPECT_TRUE(quitFromMenu(*session));
}

// With a single name, the menu shows the original bytes under GAME.bak and an empty GAME.BIN as
// the target. Confirming writes 128 + 700 = 828 bytes to GAME.BIN, with that name in the header,
// and must leave the backup as it was.
TEST_F(EntryTest, SameNameStartWritesTheBackupsBytes) {
    writeFile(dir_ / "GAME.BIN", patternBytes(700));
    auto session = start({"GAME.BIN"});
    EXPECT_EQ(session->screen(), crlf(menuFor("GAME.bak", 700, "GAME.BIN", 0)));
    ASSERT_TRUE(insertHeader(*session, {"0", "2", "4000", "4000"}, "o"));
    EXPECT_EQ(session->screen(), crlf(menuFor("GAME.bak", 700, "GAME.BIN", 828)));
    EXPECT_EQ(readFile(dir_ / "GAME.BIN"),
              builtHeader(0, 2, 0x4000, 0x4000, "GAME.BIN", 700) + patternBytes(700));
    EXPECT_EQ(readFile(dir_ / "GAME.bak"), patternBytes(700));
    EXPECT_TRUE(quitFromMenu(*session));
}

TEST_F(EntryTest, LargestDosFileKeepsItsTrueLength) {
    writeFile(dir_ / "BIG.BIN", patternBytes(65536));
    auto session = start({"BIG.BIN", "BIG.CPC"});
    ASSERT_TRUE(insertHeader(*session, {"0", "2", "0", "0"}, "o"));
    const std::string file = readFile(dir_ / "BIG.CPC");
    // ASSERT stops the test here on a wrong size; on a file shorter than 64 bytes the substr below
    // would throw.
    ASSERT_EQ(file.size(), 128u + 65536u);
    // 65536 is 0x10000, one more than 16 bits can hold, so the length needs a third byte: 00 00
    // 01, lowest first. The explicit 3 is needed because a string built from the literal alone
    // would end at its first zero byte.
    EXPECT_EQ(file.substr(64, 3), std::string("\x00\x00\x01", 3));
    EXPECT_EQ(file.substr(HEADER_SIZE), patternBytes(65536));
    EXPECT_TRUE(quitFromMenu(*session));
}

TEST_F(EntryTest, FailedWriteIsReportedThenAKeyReturnsToTheMenu) {
    // Past the file-size limit a write fails as on a full disc.
    writeFile(dir_ / "GAME.BIN", patternBytes(10));
    // The limit of 64 bytes is below the 128 of the header alone, so the output cannot be
    // completed. The session is built here because start() takes no options.
    StartOptions limited;
    limited.fileSizeLimit = 64;
    auto session = std::make_unique<PtySession>(
        dir_.path(), std::vector<std::string>{"GAME.BIN", "FULL.CPC"}, limited);
    ASSERT_TRUE(reachMenu(*session));
    ASSERT_TRUE(openAndAnswerDialog(*session, {"0", "2", "4000", "4000"}));
    session->mark();
    ASSERT_TRUE(session->pressKey("o"));
    ASSERT_TRUE(session->waitFor(
        crlf("\nImpossible d'écrire le fichier FULL.CPC/Cannot write file FULL.CPC. Désolé.\n")));
    // Two clears so far, for the first menu and the dialog. A third at this point would have wiped
    // the message before anyone could read it; it may come only after the key.
    EXPECT_EQ(session->clearCount(), 2u);  // the menu waits for the key
    ASSERT_TRUE(session->pressKey(" "));
    ASSERT_TRUE(reachMenu(*session));
    EXPECT_EQ(session->clearCount(), 3u);
    EXPECT_TRUE(quitFromMenu(*session));
    // The failed write must not have touched the source file.
    EXPECT_EQ(readFile(dir_ / "GAME.BIN"), patternBytes(10));
}
