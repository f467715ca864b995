// The menu loop at a real terminal: the screen, the redraws for keys that are no
// choice, the farewell, the end without a terminal, and the terminal's modes
// after Ctrl-C and Ctrl-Z (every other signal: terminal_test.cpp).
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "case_name.hpp"
#include "dialog.hpp"
#include "pty_session.hpp"
#include "screens.hpp"
#include "temp_dir.hpp"

using namespace std::chrono_literals;

namespace {

class MenuTest : public ::testing::Test {
  protected:
    void SetUp() override { writeFile(dir_ / "GAME.BIN", std::string(1000, '\x11')); }

    // Starts the program and waits for its first menu.
    std::unique_ptr<PtySession> start() {
        auto session = std::make_unique<PtySession>(
            dir_.path(), std::vector<std::string>{"GAME.BIN", "GAME.CPC"});
        EXPECT_TRUE(reachMenu(*session));
        return session;
    }

    TempDir dir_;
};

}  // namespace

TEST_F(MenuTest, FirstScreenByteForByte) {
    auto session = start();
    EXPECT_EQ(session->output().substr(0, CLEAR.size()), CLEAR);
    // The scrollback (ESC [ 3 J erases it) keeps the user's earlier work.
    EXPECT_EQ(session->output().find("\x1b[3J"), std::string::npos);
    EXPECT_EQ(session->clearCount(), 1u);
    EXPECT_EQ(session->screen(), crlf(menuFor("GAME.BIN", 1000, "GAME.CPC", 0)));
}

TEST_F(MenuTest, QuitShowsTheFarewellAndEndsWithStatusZero) {
    auto session = start();
    session->mark();
    session->send("3");
    EXPECT_EQ(session->waitExit(), 0);
    // Starting from a std::string: GCC 12 at -O3 warns falsely (-Wrestrict) on
    // a literal + a temporary string.
    EXPECT_EQ(session->sinceMark(), std::string("3") + std::string(CLEAR) + crlf(FAREWELL));
}

namespace {

struct RedrawCase {
    const char* what;
    std::string keys;
    std::string echo;  // what shows behind the prompt before the screen is cleared
    std::size_t redraws;
};

const RedrawCase REDRAW_CASES[] = {
    {"a letter", "x", "x", 1},
    {"a digit that is no choice", "7", "7", 1},
    {"zero", "0", "0", 1},
    {"Enter", "\r", "", 1},
    {"a lone Escape", "\x1b", "", 1},
    {"an accented letter", "\xc3\xa9", "\xc3\xa9", 1},
    {"choice 2 before any header", "2", "2", 1},
    {"an arrow key", "\x1b[A", "", 2},
    {"an arrow key in application mode", "\x1bOB", "", 2},
    {"a function key", "\x1b[15~", "", 2},
    {"Alt+x, that is Escape then x", "\x1bx", "", 2},
    {"Alt+3, that is Escape then 3",
     "\x1b"
     "3",
     "", 2},
    {"Alt+Shift+O, that is ESC O alone", "\x1bO", "", 2},
};

class KeyThatIsNoChoice : public MenuTest, public ::testing::WithParamInterface<RedrawCase> {};

}  // namespace

// Keys that are no choice draw the menu again: once for a key with a character,
// twice for a key of two codes. Choice 2 with an empty CPC file does the same.
TEST_P(KeyThatIsNoChoice, RedrawsTheMenu) {
    const RedrawCase& redraw = GetParam();
    auto session = start();
    session->mark();
    ASSERT_TRUE(session->pressKey(redraw.keys)) << redraw.what;
    ASSERT_TRUE(session->waitFor(std::string(CLEAR))) << redraw.what;
    EXPECT_EQ(session->sinceMark().substr(0, redraw.echo.size() + CLEAR.size()),
              redraw.echo + std::string(CLEAR))
        << redraw.what;
    // Let every redraw come, then check there were exactly as many as expected.
    ASSERT_TRUE(session->waitForRawMode()) << redraw.what;
    session->drain(300ms);
    EXPECT_EQ(session->clearCount(), 1 + redraw.redraws) << redraw.what;
    EXPECT_EQ(session->screen(), crlf(menuFor("GAME.BIN", 1000, "GAME.CPC", 0))) << redraw.what;
    EXPECT_TRUE(quitFromMenu(*session)) << redraw.what;
}

INSTANTIATE_TEST_SUITE_P(MenuTest, KeyThatIsNoChoice, ::testing::ValuesIn(REDRAW_CASES),
                         CaseNamed());

TEST_F(MenuTest, WithoutTerminalTheMenuEndsWithStatusOne) {
    for (const Input input : {Input::DevNull, Input::Closed}) {
        const PlainRun run =
            runWithoutTerminal(dir_.path(), {"GAME.BIN", "GAME.CPC"}, withInput(input));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output,
                  std::string(CLEAR) + menuFor("GAME.BIN", 1000, "GAME.CPC", 0) + NO_KEYBOARD);
        EXPECT_EQ(readFile(dir_ / "GAME.BIN"), std::string(1000, '\x11'));
    }
}

TEST_F(MenuTest, CtrlCEndsTheProgramAndRestoresTheTerminal) {
    auto session = start();
    ASSERT_FALSE(session->modesAsBefore());
    session->send("\x03");
    EXPECT_EQ(session->waitExit(), 128 + SIGINT);
    EXPECT_TRUE(session->modesAsBefore());
}

TEST_F(MenuTest, CtrlZGivesTheTerminalBackAndTheKeyReadGoesOnAfterwards) {
    auto session = start();
    session->send("\x1a");
    // Stopped: the terminal is as the shell left it.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!session->modesAsBefore() && std::chrono::steady_clock::now() < deadline) {
        session->drain(10ms);
    }
    ASSERT_TRUE(session->modesAsBefore());
    kill(session->pid(), SIGCONT);
    EXPECT_TRUE(quitFromMenu(*session));
    EXPECT_TRUE(session->modesAsBefore());
}
