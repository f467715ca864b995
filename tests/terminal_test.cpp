// The terminal is always given back: whatever signal ends the program at the
// menu, and however Ctrl-Z and fg fall between the changes of its modes.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "cpc_bytes.hpp"
#include "dialog.hpp"
#include "pty_session.hpp"
#include "temp_dir.hpp"

using namespace std::chrono_literals;

namespace {

struct SignalCase {
    const char* name;
    int number;
    bool ends;  // false: the program ignores it and goes on
};

std::vector<SignalCase> signalCases() {
    return {
        {"HUP", SIGHUP, true},
        {"INT", SIGINT, true},
        {"QUIT", SIGQUIT, true},
        {"ILL", SIGILL, true},
        {"TRAP", SIGTRAP, true},
        {"ABRT", SIGABRT, true},
        {"BUS", SIGBUS, true},
        {"FPE", SIGFPE, true},
        {"USR1", SIGUSR1, true},
        {"SEGV", SIGSEGV, true},
        {"USR2", SIGUSR2, true},
        {"PIPE", SIGPIPE, true},
        {"ALRM", SIGALRM, true},
        {"TERM", SIGTERM, true},
        {"STKFLT", SIGSTKFLT, true},
        {"XCPU", SIGXCPU, true},
        {"VTALRM", SIGVTALRM, true},
        {"PROF", SIGPROF, true},
        {"IO", SIGIO, true},
        {"PWR", SIGPWR, true},
        {"SYS", SIGSYS, true},
        {"RTMIN", SIGRTMIN, true},
        {"RTMIN+1", SIGRTMIN + 1, true},
        {"RTMAX", SIGRTMAX, true},
        // Ignored, so that a write past `ulimit -f` fails like one on a full disc.
        {"XFSZ", SIGXFSZ, false},
    };
}

std::unique_ptr<PtySession> startAtMenu(const TempDir& dir) {
    writeFile(dir / "GAME.BIN", patternBytes(100));
    auto session =
        std::make_unique<PtySession>(dir.path(), std::vector<std::string>{"GAME.BIN", "GAME.CPC"});
    EXPECT_TRUE(reachMenu(*session));
    return session;
}

// Waits `delay` without sleeping: a sleep would overshoot by more than the delay.
void spinFor(std::chrono::microseconds delay) {
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < delay) {
    }
}
}  // namespace

// Every signal whose default action ends the process, sent while the menu waits
// for a key in raw mode, ends it as that signal does, with the terminal as it was.
TEST(Terminal, EverySignalThatEndsTheProgramGivesTheTerminalBack) {
    const std::string before = freshTerminalSettings();
    ASSERT_NE(before.find("icanon"), std::string::npos) << before;
    for (const SignalCase& signal : signalCases()) {
        TempDir dir;
        auto session = startAtMenu(dir);
        ASSERT_NE(session->terminalSettings(), before) << signal.name << ": not in raw mode";
        kill(session->pid(), signal.number);
        if (signal.ends) {
            EXPECT_EQ(session->waitExit(), 128 + signal.number) << signal.name;
        } else {
            session->drain(200ms);
            EXPECT_TRUE(quitFromMenu(*session)) << signal.name;
        }
        EXPECT_EQ(session->terminalSettings(), before) << signal.name;
    }
}

// Ctrl-Z typed just after a key lands while the modes change; fg (SIGCONT) then
// must not put raw mode back for good, nor make it the modes to restore.
TEST(Terminal, StopAndContinueRightAfterAKeyNeverLeaveTheTerminalRaw) {
    TempDir dir;
    auto session = startAtMenu(dir);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    int rounds = 0;
    for (; rounds < 2000 && std::chrono::steady_clock::now() < deadline; ++rounds) {
        ASSERT_TRUE(session->waitForRawMode()) << "round " << rounds;
        session->send("x");
        // From at once to 100 us later: sooner or later Ctrl-Z lands while the
        // program gives the terminal its modes back after the key.
        spinFor(std::chrono::microseconds(2 * (rounds % 50)));
        session->send("\x1a");
        ASSERT_TRUE(session->waitStopped()) << "round " << rounds;
        // Stopped, the terminal is the shell's, with its own modes.
        ASSERT_TRUE(session->modesAsBefore()) << "stopped at round " << rounds;
        kill(session->pid(), SIGCONT);
    }
    EXPECT_GE(rounds, 200);
    EXPECT_TRUE(quitFromMenu(*session));
    EXPECT_TRUE(session->modesAsBefore()) << "after " << rounds << " rounds";
}
