// Running the real program in a pseudo-terminal, as a user at a terminal would,
// or with no terminal at all. Every wait is bounded: a program that hangs makes
// the test fail within seconds instead of blocking the suite.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The program under test.
std::string gorbelBinary();

// How long a wait lasts unless a test says otherwise.
inline constexpr std::chrono::milliseconds DEFAULT_WAIT = std::chrono::seconds(5);

// `text` with each "\n" as the terminal shows it: "\r\n".
std::string crlf(std::string_view text);

// What the program writes to clear the window (the window only, not the scrollback).
inline constexpr std::string_view CLEAR = "\x1b[H\x1b[2J";

enum class Input { DevNull, Closed, File };

// How the program is started, beyond its command line.
struct StartOptions {
    // Standard input: the terminal in a PtySession, /dev/null in a run without
    // one, when none is given.
    std::optional<Input> input;
    // The file standard input reads, for Input::File.
    std::filesystem::path inputFile;
    // The largest file the program may write, in bytes (RLIMIT_FSIZE): a write
    // past it fails as on a full disc. 0 for no limit.
    long fileSizeLimit = 0;
    // Standard output closed (runs without a terminal only).
    bool closeOutput = false;
    // A command that runs the program, such as {"strace", "-o", "log"}; none: run it alone.
    std::vector<std::string> wrapper = {};
    // The most memory the program may map, in bytes (RLIMIT_AS); 0 for no limit.
    long memoryLimit = 0;
    // Changes the terminal's modes before the program starts, as the user's stty
    // would (a PtySession only); none: a new terminal's modes.
    std::function<void(termios&)> terminalModes = {};
    // Variables added to the clean environment, each "NAME=value".
    std::vector<std::string> environment = {};
};

// How long a writer waits for another's hold on an image in the program's tests
// (GORBEL_LOCK_WAIT), and the start options that give it.
inline constexpr int SHORT_LOCK_WAIT_SECONDS = 1;
StartOptions withShortLockWait();

// Start options with only standard input, or only the file-size limit, set.
StartOptions withInput(Input input);
StartOptions withFileSizeLimit(long bytes);

// Start options that run the program under strace (/usr/bin/strace), which sends
// it `signalNumber` on the call that `call` names as its inject= does ("fsync",
// "write:when=100"). LeakSanitizer, which cannot work under a tracer, is off.
StartOptions signalledOn(const std::string& call, int signalNumber);

// The program running in a new pseudo-terminal of 80 x 25, in `workDir`, with a
// clean environment.
class PtySession {
  public:
    PtySession(const std::filesystem::path& workDir, const std::vector<std::string>& arguments);
    // As above, with standard input and limits as `options` say.
    PtySession(const std::filesystem::path& workDir, const std::vector<std::string>& arguments,
               const StartOptions& options);
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    // Types `bytes` at the terminal.
    void send(std::string_view bytes);
    // Waits until the terminal is in raw mode (the program waits for one key),
    // then types `keys`. False when raw mode did not come in time.
    bool pressKey(std::string_view keys, std::chrono::milliseconds timeout = DEFAULT_WAIT);
    // Waits until `text` has been shown since the last mark; false after `timeout`,
    // or as soon as the program has ended without showing it.
    bool waitFor(std::string_view text, std::chrono::milliseconds timeout = DEFAULT_WAIT);
    // Waits until the terminal is in raw mode; false after `timeout`.
    bool waitForRawMode(std::chrono::milliseconds timeout = DEFAULT_WAIT);
    // Reads what comes during `duration`.
    void drain(std::chrono::milliseconds duration);
    // Waits for the program's end and returns its exit status, 128 + the signal
    // when a signal ended it, or -1 when it did not end in time (it is killed).
    int waitExit(std::chrono::milliseconds timeout = DEFAULT_WAIT);
    // Waits until the program is stopped (Ctrl-Z), reading what it shows
    // meanwhile; false after `timeout`.
    bool waitStopped(std::chrono::milliseconds timeout = DEFAULT_WAIT);

    // Everything shown so far, and what was shown since the last mark.
    const std::string& output() const { return output_; }
    std::string sinceMark() const { return output_.substr(mark_); }
    void mark() { mark_ = output_.size(); }
    // What was shown after the last clear of the window.
    std::string screen() const;
    // How many times the window was cleared.
    std::size_t clearCount() const;

    // The terminal's modes now, and as they were before the program started.
    termios modes() const;
    const termios& initialModes() const { return initialModes_; }
    // True when the terminal's modes are now as they were before the program started.
    bool modesAsBefore() const;
    // The terminal's settings now, as `stty -a` shows them.
    std::string terminalSettings() const;
    pid_t pid() const { return pid_; }

  private:
    bool readSome(std::chrono::milliseconds timeout);
    // True when the program has ended, whether or not waitExit has seen it yet.
    bool hasEnded() const;

    int master_ = -1;
    int slave_ = -1;  // kept open so that the modes can be read after the end
    pid_t pid_ = -1;
    int status_ = -1;
    bool ended_ = false;
    std::string output_;
    std::size_t mark_ = 0;
    termios initialModes_{};
};

// The settings of a new pseudo-terminal of 80 x 25, as `stty -a` shows them: those
// that every session's terminal has before the program starts.
std::string freshTerminalSettings();

// The result of a run without a terminal, standard output and error together as
// a user who redirects both to a file sees them.
struct PlainRun {
    int status = -1;  // as PtySession::waitExit
    std::string output;
};

// The result of a run with standard output and standard error captured apart.
struct ScriptedRun {
    int status = -1;  // as PtySession::waitExit
    std::string out;
    std::string err;
};

// Both run the program as a script or a Makefile would: no controlling terminal,
// standard input, output and limits as `options` say. They differ only in how
// the output is captured.
PlainRun runWithoutTerminal(const std::filesystem::path& workDir,
                            const std::vector<std::string>& arguments,
                            const StartOptions& options = {},
                            std::chrono::milliseconds timeout = DEFAULT_WAIT);
ScriptedRun runScripted(const std::filesystem::path& workDir,
                        const std::vector<std::string>& arguments, const StartOptions& options = {},
                        std::chrono::milliseconds timeout = DEFAULT_WAIT);
