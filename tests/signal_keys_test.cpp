// The terminal's signal keys while the program reads the terminal itself, its
// signal keys off: Ctrl-C, Ctrl-\ and Ctrl-Z (or the keys the user chose with
// stty) end or stop the program as the terminal would, at a key and in an answer,
// the bytes typed after them dropped; between reads the terminal raises them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cpc_bytes.hpp"
#include "dialog.hpp"
#include "pty_session.hpp"
#include "screens.hpp"
#include "temp_dir.hpp"

using namespace std::chrono_literals;

namespace {

// Waits until the program reads the terminal with the signal keys off, so that
// what is typed next reaches it as bytes.
[[nodiscard]] testing::AssertionResult waitForSignalKeysRead(PtySession& session) {
    const auto deadline = std::chrono::steady_clock::now() + DEFAULT_WAIT;
    while ((session.modes().c_lflag & (ISIG | ICANON)) != 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            return testing::AssertionFailure() << "the signal keys stay on";
        }
        session.drain(1ms);
    }
    return testing::AssertionSuccess();
}

// True when the terminal's modes are those the user had, their keys included.
bool userModesBack(const PtySession& session) {
    const termios now = session.modes();
    const termios& before = session.initialModes();
    return session.modesAsBefore() && now.c_cc[VINTR] == before.c_cc[VINTR] &&
           now.c_cc[VQUIT] == before.c_cc[VQUIT] && now.c_cc[VSUSP] == before.c_cc[VSUSP];
}

// The user's own signal keys, as `stty intr ^X quit ^B susp ^T` sets them.
void chosenKeys(termios& modes) {
    modes.c_cc[VINTR] = 0x18;
    modes.c_cc[VQUIT] = 0x02;
    modes.c_cc[VSUSP] = 0x14;
}

enum class Place { Menu, Answer, LoadAddress };

struct KeyCase {
    const char* what;
    Place place;
    std::function<void(termios&)> userModes;
    std::string key;
    int signalNumber;
    // What the screen shows once the key has acted: the echo of what came before it.
    std::string shown;
};

// Brings the program to where it reads the terminal: the menu's key, the
// dialog's first answer, or its load address (the user 0, a binary file).
[[nodiscard]] testing::AssertionResult bringTo(PtySession& session, Place place) {
    if (auto menu = reachMenu(session); !menu) return menu;
    if (place != Place::Menu) {
        session.mark();
        if (!session.pressKey("1") || !session.waitFor(crlf(QUESTIONS[0]))) {
            return testing::AssertionFailure() << "no question; shown: " << session.sinceMark();
        }
    }
    if (place == Place::LoadAddress) {
        for (const char* answer : {"0\r", "2\r"}) {
            if (auto read = waitForSignalKeysRead(session); !read) return read;
            session.send(answer);
        }
        if (!session.waitFor(crlf(QUESTIONS[2]))) {
            return testing::AssertionFailure() << "no load address; shown: " << session.sinceMark();
        }
    }
    return waitForSignalKeysRead(session);
}

}  // namespace

// Each signal key ends the program with its signal, or stops it until fg, at the
// menu's key and in an answer alike: the usual keys, or those the user chose. A
// paste that holds one shows the echo of what came before it, as typing does.
TEST(SignalKeys, EachRaisesItsSignalWhereverTheTerminalIsRead) {
    const std::vector<KeyCase> cases = {
        {"Ctrl-C at the menu", Place::Menu, {}, "\x03", SIGINT, MENU_PROMPT},
        {"Ctrl-\\ at the menu", Place::Menu, {}, "\x1c", SIGQUIT, MENU_PROMPT},
        {"Ctrl-Z at the menu", Place::Menu, {}, "\x1a", SIGTSTP, MENU_PROMPT},
        {"Ctrl-C in an answer", Place::Answer, {}, "12\x03", SIGINT, QUESTIONS[0] + "12"},
        {"Ctrl-\\ in an answer", Place::Answer, {}, "12\x1c", SIGQUIT, QUESTIONS[0] + "12"},
        {"Ctrl-Z in an answer", Place::Answer, {}, "12\x1a", SIGTSTP, QUESTIONS[0] + "12"},
        {"a paste of 40 and Ctrl-C at the load address",
         Place::LoadAddress,
         {},
         "40\x03",
         SIGINT,
         QUESTIONS[2] + "40"},
        {"a paste of 40 and Ctrl-Z at the load address",
         Place::LoadAddress,
         {},
         "40\x1a",
         SIGTSTP,
         QUESTIONS[2] + "40"},
        {"stty intr ^X, at the menu", Place::Menu, chosenKeys, "\x18", SIGINT, MENU_PROMPT},
        {"stty quit ^B, in an answer", Place::Answer, chosenKeys, "12\x02", SIGQUIT,
         QUESTIONS[0] + "12"},
        {"stty susp ^T, in an answer", Place::Answer, chosenKeys, "12\x14", SIGTSTP,
         QUESTIONS[0] + "12"},
    };
    for (const KeyCase& key : cases) {
        SCOPED_TRACE(key.what);
        TempDir dir;
        writeFile(dir / "GAME.BIN", GAME_1000_BYTES);
        StartOptions options;
        options.terminalModes = key.userModes;
        PtySession session(dir.path(), {"GAME.BIN", "GAME.CPC"}, options);
        ASSERT_TRUE(bringTo(session, key.place));
        session.send(key.key);
        if (key.signalNumber != SIGTSTP) {
            EXPECT_EQ(session.waitExit(), 128 + key.signalNumber);
            EXPECT_TRUE(userModesBack(session));
            EXPECT_TRUE(session.output().ends_with(crlf(key.shown))) << session.output();
            continue;
        }
        ASSERT_TRUE(session.waitStopped());
        EXPECT_TRUE(userModesBack(session));
        session.drain(10ms);
        EXPECT_TRUE(session.output().ends_with(crlf(key.shown))) << session.output();
        kill(session.pid(), SIGCONT);
        // After fg the program reads on where it was.
        if (key.place == Place::Answer) {
            ASSERT_TRUE(answerDialog(session, {"", "2", "4000", "4000"}));
            session.mark();
            ASSERT_TRUE(session.pressKey("N"));
        }
        if (key.place == Place::LoadAddress) {
            ASSERT_TRUE(waitForSignalKeysRead(session));
            session.mark();
            session.send("\r4000\r");
            ASSERT_TRUE(session.waitFor(crlf(CONFIRM_PROMPT)));
            session.mark();
            ASSERT_TRUE(session.pressKey("N"));
        }
        ASSERT_TRUE(reachMenu(session));
        EXPECT_TRUE(quitFromMenu(session));
        EXPECT_TRUE(userModesBack(session));
    }
}

// A key that is no signal key is a key: Ctrl-C once the user chose another
// interrupt key, or once the user turned the signal keys off (stty -isig), is
// shown in an answer as the terminal's line mode shows it and ends nothing.
TEST(SignalKeys, AKeyThatIsNoSignalKeyIsTyped) {
    const std::vector<std::pair<const char*, std::function<void(termios&)>>> cases = {
        {"stty intr ^X", chosenKeys},
        {"stty -isig", [](termios& modes) { modes.c_lflag &= ~static_cast<tcflag_t>(ISIG); }},
    };
    for (const auto& [what, userModes] : cases) {
        SCOPED_TRACE(what);
        TempDir dir;
        writeFile(dir / "GAME.BIN", GAME_1000_BYTES);
        StartOptions options;
        options.terminalModes = userModes;
        PtySession session(dir.path(), {"GAME.BIN", "GAME.CPC"}, options);
        ASSERT_TRUE(reachMenu(session));
        ASSERT_TRUE(session.pressKey("1"));
        ASSERT_TRUE(session.waitFor(crlf(QUESTIONS[0])));
        session.mark();
        // Typed into the answer, which is no number: the question comes again.
        session.send("\x03\x1c\x1a\r");
        ASSERT_TRUE(
            session.waitFor(crlf("^C^\\^Z\n??? : pas un nombre hexadécimal/not a "
                                 "hexadecimal number (4000, &4000)\n" +
                                 QUESTIONS[0])))
            << session.sinceMark();
        session.send("0\r2\r4000\r4000\r");  // typed ahead, each line one answer
        ASSERT_TRUE(session.waitFor(crlf(CONFIRM_PROMPT)));
        ASSERT_TRUE(session.pressKey("N"));
        ASSERT_TRUE(reachMenu(session));
        EXPECT_TRUE(quitFromMenu(session));
        EXPECT_TRUE(userModesBack(session));
    }
}

// What is typed before a signal key is read; what follows it and is not read yet
// is dropped, as the terminal drops it, unless the user said noflsh. "12", Ctrl-Z
// and "34" typed at once into the user number, then fg and Enter: the header's
// user is 12, or with noflsh 34 (the low byte of 1234).
TEST(SignalKeys, BytesAfterTheKeyAreDroppedUnlessNoflsh) {
    const std::vector<std::pair<bool, char>> cases = {{false, '\x12'}, {true, '\x34'}};
    for (const auto& [noflsh, user] : cases) {
        SCOPED_TRACE(noflsh ? "noflsh" : "flsh");
        TempDir dir;
        writeFile(dir / "GAME.BIN", GAME_1000_BYTES);
        StartOptions options;
        if (noflsh) options.terminalModes = [](termios& modes) { modes.c_lflag |= NOFLSH; };
        PtySession session(dir.path(), {"GAME.BIN", "GAME.CPC"}, options);
        ASSERT_TRUE(bringTo(session, Place::Answer));
        session.send(
            "12\x1a"
            "34");
        ASSERT_TRUE(session.waitStopped());
        kill(session.pid(), SIGCONT);
        ASSERT_TRUE(waitForSignalKeysRead(session));
        ASSERT_TRUE(answerDialog(session, {"", "2", "4000", "4000"}));
        ASSERT_TRUE(session.pressKey("O"));
        ASSERT_TRUE(reachMenu(session));
        ASSERT_TRUE(quitFromMenu(session));
        const std::string written = readFile(dir / "GAME.CPC");
        ASSERT_EQ(written.size(), 128u + 1000u);
        EXPECT_EQ(written[0], user);
    }
}

// While the program waits for standard input (a pipe whose writer never writes)
// it reads no key, and the terminal raises Ctrl-C itself: the program ends as
// Ctrl-C ends it, the terminal as it was.
TEST(SignalKeys, CtrlCEndsTheProgramWhileItWaitsForStandardInput) {
    TempDir dir;
    writeFile(dir / "GAME.BIN", GAME_1000_BYTES);
    const auto fifo = dir / "answers";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Held open for writing, never written: a read of it waits.
    const int writer = open(fifo.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    StartOptions options = withInput(Input::File);
    options.inputFile = fifo;
    PtySession session(dir.path(), {"GAME.BIN", "GAME.CPC"}, options);
    ASSERT_TRUE(reachMenu(session));
    session.mark();
    ASSERT_TRUE(session.pressKey("1"));
    ASSERT_TRUE(session.waitFor(QUESTIONS[0]));
    session.drain(100ms);
    session.send("\x03");
    EXPECT_EQ(session.waitExit(), 128 + SIGINT);
    EXPECT_TRUE(session.modesAsBefore());
    EXPECT_EQ(readFile(dir / "GAME.BIN"), GAME_1000_BYTES);
    close(writer);
}

// The signal goes to the terminal's foreground group, as the terminal sends it:
// the shell that waits for the program (as make does) gets Ctrl-C too, and ends
// without running what follows.
TEST(SignalKeys, TheSignalGoesToTheWholeForegroundGroup) {
    TempDir dir;
    writeFile(dir / "GAME.BIN", GAME_1000_BYTES);
    StartOptions options;
    options.wrapper = {"/bin/sh", "-c", "\"$0\" \"$@\"; echo after-the-program"};
    PtySession session(dir.path(), {"GAME.BIN", "GAME.CPC"}, options);
    ASSERT_TRUE(bringTo(session, Place::Menu));
    session.send("\x03");
    EXPECT_EQ(session.waitExit(), 128 + SIGINT);
    EXPECT_EQ(session.output().find("after-the-program"), std::string::npos);
}
