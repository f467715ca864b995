// Input in order, whatever its timing: a whole session typed ahead or pasted in
// one write gives what the same keys typed slowly give; a key's bytes split over
// a slow link stay one key; answers end at a NUL; an answer line of any length,
// or one that never ends, is read with bounded memory.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <thread>
#include <vector>

#include "case_name.hpp"
#include "cpc_bytes.hpp"
#include "dialog.hpp"
#include "pty_session.hpp"
#include "screens.hpp"
#include "temp_dir.hpp"

using namespace std::chrono_literals;

namespace {

// One step of a session: what the program shows when it waits, then what is typed.
struct Step {
    std::string waitsFor;
    std::string keys;
};

// A whole session: choice 1 and its four answers (one with an erased typo),
// confirmed, then choice 2, a key, and choice 3.
const std::vector<Step> WHOLE_SESSION = {
    {MENU_PROMPT, "1"},
    {QUESTIONS[0], "0\r"},
    {QUESTIONS[1], "2\r"},
    {QUESTIONS[2],
     "40x\x7f"
     "00\r"},
    {QUESTIONS[3], "4000\r"},
    {CONFIRM_PROMPT, "O"},
    {MENU_PROMPT, "2"},
    {INFO_CLOSING, "x"},
    {MENU_PROMPT, "3"},
};

// The same with keys that come as sequences, taken from the block that one read
// brings: arrows and function keys at the menu and in the answers, an Alt key, a
// character of two bytes typed then erased.
const std::vector<Step> SESSION_WITH_SEQUENCES = {
    {MENU_PROMPT, "\x1b[A"},
    {MENU_PROMPT, "\x1bOP"},
    {MENU_PROMPT,
     "\x1b"
     "5"},
    {MENU_PROMPT, "1"},
    {QUESTIONS[0], "\x1b[D0\x1b[C\r"},
    {QUESTIONS[1],
     "\xc3\xa9\x7f"
     "2\r"},
    {QUESTIONS[2], "4\x1b[3~000\r"},
    {QUESTIONS[3], "\x1b[15~4000\r"},
    {CONFIRM_PROMPT, "O"},
    {MENU_PROMPT, "3"},
};

struct SessionResult {
    int status = -1;
    std::string output;
    std::string cpcFile;
};

// Types each step's keys one by one, after the program shows that it waits.
SessionResult typedSlowly(const std::vector<Step>& steps) {
    TempDir dir;
    writeFile(dir / "GAME.BIN", GAME_1000_BYTES);
    PtySession session(dir.path(), {"GAME.BIN", "GAME.CPC"});
    for (const Step& step : steps) {
        EXPECT_TRUE(session.waitFor(crlf(step.waitsFor))) << step.waitsFor;
        EXPECT_TRUE(session.waitForRawMode());
        session.mark();
        for (const char key : step.keys) {
            session.send(std::string(1, key));
            session.drain(20ms);
        }
    }
    SessionResult result;
    result.status = session.waitExit();
    result.output = session.output();
    result.cpcFile = readFile(dir / "GAME.CPC");
    return result;
}

// Types every key of the session in one write, at the first menu.
SessionResult pastedAtOnce(const std::vector<Step>& steps) {
    TempDir dir;
    writeFile(dir / "GAME.BIN", GAME_1000_BYTES);
    PtySession session(dir.path(), {"GAME.BIN", "GAME.CPC"});
    std::string keys;
    for (const Step& step : steps) keys += step.keys;
    EXPECT_TRUE(session.waitFor(steps.front().waitsFor));
    EXPECT_TRUE(session.pressKey(keys));
    SessionResult result;
    result.status = session.waitExit(10s);
    result.output = session.output();
    result.cpcFile = readFile(dir / "GAME.CPC");
    return result;
}

// The header for GAME.CPC and the 1000 bytes of GAME_1000_BYTES.
std::string gameHeader(std::int32_t user, std::int32_t type, std::int32_t load, std::int32_t exec) {
    return builtHeader(user, type, load, exec, "GAME.CPC", 1000);
}

}  // namespace

TEST(TypeAhead, APastedSessionGivesWhatTheSameKeysTypedSlowlyGive) {
    const SessionResult slow = typedSlowly(WHOLE_SESSION);
    ASSERT_EQ(slow.status, 0) << slow.output;
    EXPECT_EQ(slow.cpcFile, gameHeader(0, 2, 0x4000, 0x4000) + GAME_1000_BYTES);
    EXPECT_NE(slow.output.find(crlf(QUESTIONS[2] + "40x\b \b00\n")), std::string::npos);
    const SessionResult pasted = pastedAtOnce(WHOLE_SESSION);
    EXPECT_EQ(pasted.status, 0);
    EXPECT_EQ(pasted.output, slow.output);
    EXPECT_EQ(pasted.cpcFile, slow.cpcFile);
}

TEST(TypeAhead, APastedSessionWithSequencesGivesWhatTheSameKeysTypedSlowlyGive) {
    const SessionResult slow = typedSlowly(SESSION_WITH_SEQUENCES);
    ASSERT_EQ(slow.status, 0) << slow.output;
    EXPECT_EQ(slow.cpcFile, gameHeader(0, 2, 0x4000, 0x4000) + GAME_1000_BYTES);
    const SessionResult pasted = pastedAtOnce(SESSION_WITH_SEQUENCES);
    EXPECT_EQ(pasted.status, 0);
    EXPECT_EQ(pasted.output, slow.output);
    EXPECT_EQ(pasted.cpcFile, slow.cpcFile);
}

// A paste of several blocks: wherever a read ends, the arrows in the answer stay
// keys. A broken one would leave "[D" in the answer, and another address.
TEST(TypeAhead, APasteOfManyBlocksKeepsItsSequencesWhole) {
    TempDir dir;
    writeFile(dir / "GAME.BIN", GAME_1000_BYTES);
    PtySession session(dir.path(), {"GAME.BIN", "GAME.CPC"});
    std::string load;
    for (int count = 0; count < 1500; ++count) load += "1\x1b[D";
    ASSERT_TRUE(reachMenu(session));
    ASSERT_TRUE(session.pressKey("10\r2\r" + load + "\r4000\rO3"));
    EXPECT_EQ(session.waitExit(10s), 0) << session.sinceMark();
    // 1500 digits 1: the value modulo 2^32, cut to 16 bits.
    EXPECT_EQ(readFile(dir / "GAME.CPC"), gameHeader(0, 2, 0x1111, 0x4000) + GAME_1000_BYTES);
}

// What is typed after the last key that the program reads is the shell's: a
// command typed ahead of the farewell reaches the shell that started the program.
TEST(TypeAhead, KeysTypedAfterTheLastOneStayForTheShell) {
    TempDir dir;
    writeFile(dir / "GAME.BIN", GAME_1000_BYTES);
    StartOptions shell;
    // After the program, the shell reads what the terminal still holds.
    shell.wrapper = {"/bin/sh", "-c",
                     "\"$@\"; stty -icanon min 0 time 10; printf '<%s>' \"$(head -c 2)\"", "sh"};
    PtySession session(dir.path(), {"GAME.BIN", "GAME.CPC"}, shell);
    ASSERT_TRUE(reachMenu(session));
    ASSERT_TRUE(session.pressKey("3ls"));
    EXPECT_TRUE(session.waitFor("<ls>")) << session.sinceMark();
    EXPECT_EQ(session.waitExit(), 0);
}

TEST(TypeAhead, AnswersTypedAheadOfTheirQuestionsKeepTheirOrder) {
    // The menu's key and the first answer in one write; then the other answers
    // and the confirmation in one write, before the second question shows.
    TempDir dir;
    writeFile(dir / "GAME.BIN", GAME_1000_BYTES);
    PtySession session(dir.path(), {"GAME.BIN", "GAME.CPC"});
    ASSERT_TRUE(reachMenu(session));
    ASSERT_TRUE(session.pressKey("10\r"));
    ASSERT_TRUE(session.waitFor(crlf("max FF): 0\n")));
    ASSERT_TRUE(session.waitFor(crlf(QUESTIONS[1])));
    session.mark();
    session.send("3\r170\rBE00\ry");
    ASSERT_TRUE(session.waitFor(crlf(CONFIRM_PROMPT)));
    ASSERT_TRUE(reachMenu(session));
    EXPECT_EQ(session.screen(), crlf(menuFor("GAME.BIN", 1000, "GAME.CPC", 1128)));
    EXPECT_EQ(readFile(dir / "GAME.CPC"), gameHeader(0, 3, 0x170, 0xBE00) + GAME_1000_BYTES);
    EXPECT_TRUE(quitFromMenu(session));
}

namespace {

struct SplitCase {
    const char* what;
    std::vector<std::string> parts;  // sent 300 ms apart
    std::size_t redraws;
};

const SplitCase SPLIT_CASES[] = {
    {"Delete split after the Escape", {"\x1b", "[3~"}, 2},
    {"Delete split in the middle", {"\x1b[", "3~"}, 2},
    {"an arrow split after the Escape", {"\x1b", "[B"}, 2},
    {"F1 split twice", {"\x1b", "O", "P"}, 2},
    {"Alt+3 split", {"\x1b", "3"}, 2},
    {"Alt+1 split", {"\x1b", "1"}, 2},
    {"Escape alone", {"\x1b"}, 1},
    // Keys pasted in one write whose last key is split from the next read.
    {"a paste that ends after ESC [, before 3~", {"55\x1b[", "3~"}, 4},
    {"a paste that ends after ESC, before OP", {"\x1b[B5\x1b", "OP"}, 5},
    {"a paste that ends inside a character", {"5\xc3", "\xa9"}, 2},
    {"a paste that ends with Escape alone", {"5\x1b"}, 2},
};

class KeySplitBy300Ms : public ::testing::TestWithParam<SplitCase> {};

}  // namespace

// Over ssh or on a loaded machine a key's bytes come apart: split by 300 ms they
// are still one key, never a menu choice, also when they end a paste whose
// other keys one read took at once.
TEST_P(KeySplitBy300Ms, IsStillOneKey) {
    const SplitCase& split = GetParam();
    TempDir dir;
    writeFile(dir / "GAME.BIN", patternBytes(10));
    PtySession session(dir.path(), {"GAME.BIN", "GAME.CPC"});
    ASSERT_TRUE(reachMenu(session)) << split.what;
    for (std::size_t index = 0; index < split.parts.size(); ++index) {
        if (index > 0) session.drain(300ms);
        session.send(split.parts[index]);
    }
    // A lone Escape shows after a second at most; let every redraw come.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (session.clearCount() < 1 + split.redraws &&
           std::chrono::steady_clock::now() < deadline) {
        session.drain(20ms);
    }
    session.drain(300ms);
    EXPECT_EQ(session.clearCount(), 1 + split.redraws) << split.what;
    EXPECT_EQ(session.screen(), crlf(menuFor("GAME.BIN", 10, "GAME.CPC", 0))) << split.what;
    EXPECT_TRUE(quitFromMenu(session));
}

INSTANTIATE_TEST_SUITE_P(TypeAhead, KeySplitBy300Ms, ::testing::ValuesIn(SPLIT_CASES), CaseNamed());

TEST(TypeAhead, ANulEndsTheAnswer) {
    TempDir dir;
    writeFile(dir / "GAME.BIN", patternBytes(10));
    const std::string expected = builtHeader(0, 2, 0x4000, 0x12, "GAME.CPC", 10) + patternBytes(10);
    {
        // Typed at the terminal (Ctrl-@ gives a NUL).
        PtySession session(dir.path(), {"GAME.BIN", "GAME.CPC"});
        ASSERT_TRUE(openAndAnswerDialog(session, {"0", "2", std::string("4000\0", 5),
                                                  std::string("12\0"
                                                              "34",
                                                              5)}));
        ASSERT_TRUE(session.pressKey("o"));
        ASSERT_TRUE(reachMenu(session));
        EXPECT_EQ(readFile(dir / "GAME.CPC"), expected);
        EXPECT_TRUE(quitFromMenu(session));
    }
    // Read from a redirected standard input.
    writeFile(dir / "answers", std::string("0\n2\n4000\0\n12\0"
                                           "34\n",
                                           15));
    StartOptions fromFile;
    fromFile.input = Input::File;
    fromFile.inputFile = dir / "answers";
    PtySession session(dir.path(), {"GAME.BIN", "GAME.CPC"}, fromFile);
    ASSERT_TRUE(reachMenu(session));
    ASSERT_TRUE(session.pressKey("1"));
    ASSERT_TRUE(session.waitFor(crlf(CONFIRM_PROMPT)));
    session.mark();
    ASSERT_TRUE(session.pressKey("o"));
    ASSERT_TRUE(reachMenu(session));
    EXPECT_EQ(readFile(dir / "GAME.CPC"), expected);
    EXPECT_TRUE(quitFromMenu(session));
}

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr long MEMORY_LIMIT = 0;  // AddressSanitizer maps terabytes of shadow memory
#else
constexpr long MEMORY_LIMIT = 64L << 20;  // the program needs a few MB of it
#endif

StartOptions inputFrom(const std::filesystem::path& file) {
    StartOptions options;
    options.input = Input::File;
    options.inputFile = file;
    options.memoryLimit = MEMORY_LIMIT;
    return options;
}

}  // namespace

TEST(TypeAhead, AnAnswerLineOfAnySizeIsReadWithBoundedMemory) {
    TempDir dir;
    writeFile(dir / "GAME.BIN", GAME_1000_BYTES);
    std::string answers = "1\n2\n";
    constexpr std::size_t LINE_SIZE = 100u << 20;
    answers.reserve(LINE_SIZE + 16);
    while (answers.size() < 4 + LINE_SIZE) answers += "0123456789ABCDEF";
    answers += "\n4000\n";
    writeFile(dir / "answers", answers);
    answers.clear();
    answers.shrink_to_fit();

    PtySession session(dir.path(), {"GAME.BIN", "GAME.CPC"}, inputFrom(dir / "answers"));
    ASSERT_TRUE(reachMenu(session));
    ASSERT_TRUE(session.pressKey("1"));
    ASSERT_TRUE(session.waitFor(crlf(CONFIRM_PROMPT), 60s)) << session.output();
    session.mark();
    ASSERT_TRUE(session.pressKey("o"));
    ASSERT_TRUE(reachMenu(session));
    // The load address: the line's value modulo 2^32 (89ABCDEF), cut to 16 bits.
    EXPECT_EQ(readFile(dir / "GAME.CPC"), gameHeader(1, 2, 0xCDEF, 0x4000) + GAME_1000_BYTES);
    EXPECT_TRUE(quitFromMenu(session));
}

TEST(TypeAhead, AnAnswerLineThatNeverEndsIsReadWithBoundedMemory) {
    TempDir dir;
    writeFile(dir / "GAME.BIN", patternBytes(10));
    PtySession session(dir.path(), {"GAME.BIN", "GAME.CPC"}, inputFrom("/dev/zero"));
    ASSERT_TRUE(reachMenu(session));
    ASSERT_TRUE(session.pressKey("1"));
    ASSERT_TRUE(session.waitFor(crlf(QUESTIONS[0])));
    // Still reading the endless first answer, within its memory, after 3 s.
    session.mark();
    session.drain(3s);
    EXPECT_EQ(session.sinceMark(), "");
    kill(session.pid(), SIGTERM);
    EXPECT_EQ(session.waitExit(), 128 + SIGTERM);
    EXPECT_TRUE(session.modesAsBefore());
}
