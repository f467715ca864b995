// The system calls that the speed of a run rests on, seen through strace: each
// screen of the menu and the dialog goes out in one write, clear and all, and the
// signal handlers are set once, with one call per signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "cpc_bytes.hpp"
#include "dialog.hpp"
#include "pty_session.hpp"
#include "screens.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

// One traced call: its name and its arguments as strace shows them.
struct Call {
    std::string name;
    std::string arguments;
};

std::vector<Call> readTrace(const fs::path& log) {
    std::vector<Call> calls;
    std::ifstream stream(log);
    for (std::string line; std::getline(stream, line);) {
        const std::size_t open = line.find('(');
        const std::size_t close = line.rfind(") = ");
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        calls.push_back({line.substr(0, open), line.substr(open + 1, close - open - 1)});
    }
    return calls;
}

// The bytes of each write to standard output, from a trace made with -xx (every
// byte of a string as \xHH).
std::vector<std::string> writesToStandardOutput(const std::vector<Call>& calls) {
    std::vector<std::string> writes;
    for (const Call& call : calls) {
        if (call.name != "write" || call.arguments.rfind("1, \"", 0) != 0) continue;
        const std::size_t end = call.arguments.rfind('"');
        std::string bytes;
        for (std::size_t at = 4; at + 4 <= end; at += 4) {
            bytes.push_back(
                static_cast<char>(std::stoi(call.arguments.substr(at + 2, 2), nullptr, 16)));
        }
        writes.push_back(bytes);
    }
    return writes;
}

// True when every signal's handler was set by one call, and no call only asked
// for a handler; a signal found ignored may get SIG_IGN back by a second call.
testing::AssertionResult eachSignalSetOnce(const std::vector<Call>& calls) {
    std::map<std::string, std::vector<std::string>> bySignal;
    for (const Call& call : calls) {
        if (call.name != "rt_sigaction") continue;
        const std::string signal = call.arguments.substr(0, call.arguments.find(','));
        bySignal[signal].push_back(call.arguments);
    }
    if (bySignal.count("SIGINT") == 0 || bySignal.count("SIGTERM") == 0) {
        return testing::AssertionFailure() << "no handler set for SIGINT and SIGTERM";
    }
    for (const auto& [signal, setting] : bySignal) {
        if (setting.front().find(", NULL, ") != std::string::npos) {
            return testing::AssertionFailure() << signal << " asked for: " << setting.front();
        }
        const bool setBack = setting.size() == 2 &&
                             setting[0].rfind("{sa_handler=SIG_IGN") != std::string::npos &&
                             setting[1].find(", {sa_handler=SIG_IGN") != std::string::npos;
        if (setting.size() > 1 && !setBack) {
            return testing::AssertionFailure() << signal << " set " << setting.size() << " times";
        }
    }
    return testing::AssertionSuccess();
}

// True when a file can be made in `folder` without a name (O_TMPFILE).
bool takesUnnamedFiles(const fs::path& folder) {
#if defined(O_TMPFILE)
    const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    close(fd);
    return true;
#else
    static_cast<void>(folder);
    return false;
#endif
}

std::vector<std::string> tracer(const fs::path& log, const std::string& calls) {
    // LeakSanitizer cannot work under a tracer; the other sanitizers still do.
    return {"/usr/bin/strace",
            "-qq",
            "-xx",
            "-s",
            "65536",
            "-o",
            log.string(),
            "-e",
            "trace=" + calls,
            "-E",
            "ASAN_OPTIONS=detect_leaks=0"};
}

const std::string DIALOG_START =
    "Rentrez vos valeurs en HEXADECIMAL et sans inverser les octets.\n"
    "Enter values into HEXADECIMAL and without swap byes of words.\n"
    "Exemple : 4000 => FA0 ou 0FA0.\n\n"
    "Taille/Size : 10 octets/bytes\n" +
    QUESTIONS[0];

}  // namespace

// Keys that are no choice, a key of two codes, the dialog and back, then quit:
// every screen, from its clear to the prompt that waits, is one write.
TEST(SystemCalls, EachScreenGoesOutInOneWrite) {
    if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
    TempDir dir;
    writeFile(dir / "GAME.BIN", patternBytes(10));
    StartOptions traced;
    traced.wrapper = tracer(dir / "trace", "write");
    {
        PtySession session(dir.path(), {"GAME.BIN", "GAME.CPC"}, traced);
        ASSERT_TRUE(reachMenu(session));
        for (const char* keys : {"5", "\x1b[A"}) {
            session.mark();
            ASSERT_TRUE(session.pressKey(keys));
            ASSERT_TRUE(reachMenu(session));
        }
        ASSERT_TRUE(openAndAnswerDialog(session, {"0", "2", "4000", "4000"}));
        session.mark();
        ASSERT_TRUE(session.pressKey("n"));
        ASSERT_TRUE(reachMenu(session));
        ASSERT_TRUE(quitFromMenu(session));
    }
    const std::string menu = std::string(CLEAR) + menuFor("GAME.BIN", 10, "GAME.CPC", 0);
    std::vector<std::string> screens;
    for (const std::string& bytes : writesToStandardOutput(readTrace(dir / "trace"))) {
        if (bytes.find(CLEAR) != std::string::npos) screens.push_back(bytes);
    }
    // The first menu, one redraw for 5, two for the arrow's two codes, the
    // dialog, the menu after it, the farewell.
    const std::vector<std::string> expected = {menu,
                                               menu,
                                               menu,
                                               menu,
                                               std::string(CLEAR) + DIALOG_START,
                                               menu,
                                               std::string(CLEAR) + FAREWELL};
    EXPECT_EQ(screens, expected);
}

// A menu session sets every handler once; a scripted conversion sets them once
// where it writes a named temporary file, and none where its new file is unnamed.
TEST(SystemCalls, EachSignalHandlerIsSetByOneCall) {
    if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's run-time sets handlers of its own";
#endif
    TempDir dir;
    writeFile(dir / "GAME.BIN", patternBytes(1000));
    StartOptions traced;
    traced.wrapper = tracer(dir / "scripted", "rt_sigaction");
    const ScriptedRun run =
        runScripted(dir.path(), {"--load=4000", "GAME.BIN", "GAME.CPC"}, traced);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<Call> scriptedCalls = readTrace(dir / "scripted");
    if (takesUnnamedFiles(dir.path())) {
        // Its new file has no name until it is whole: a signal has nothing to undo.
        for (const Call& call : scriptedCalls) {
            EXPECT_NE(call.arguments.find("SIG_IGN"), std::string::npos)
                << "scripted conversion: " << call.arguments;
        }
    } else {
        EXPECT_TRUE(eachSignalSetOnce(scriptedCalls)) << "scripted conversion";
    }

    traced.wrapper = tracer(dir / "menu", "rt_sigaction");
    {
        PtySession session(dir.path(), {"GAME.BIN", "OTHER.CPC"}, traced);
        ASSERT_TRUE(reachMenu(session));
        ASSERT_TRUE(quitFromMenu(session));
    }
    const std::vector<Call> menuCalls = readTrace(dir / "menu");
    EXPECT_TRUE(eachSignalSetOnce(menuCalls)) << "menu";
    // The menu's terminal also has its stop and continue steps.
    std::size_t stopAndContinue = 0;
    for (const Call& call : menuCalls) {
        if (call.arguments.rfind("SIGTSTP,", 0) == 0 || call.arguments.rfind("SIGCONT,", 0) == 0) {
            ++stopAndContinue;
        }
    }
    EXPECT_EQ(stopAndContinue, 2u);
}
