/*
 * Starts the program as a child process and collects what it writes and how it ends, either on a
 * pseudo-terminal (PtySession) or detached from any terminal, with pipes (runDetached). Both ways
 * build a ProgramCall before the fork, then apply the start options in the child and exec. A
 * session's output_ grows through readSome alone, so the calls that wait for something also read
 * meanwhile, which keeps the program from blocking on a full terminal buffer. Waits end at a
 * deadline on the steady clock, and a program still running when its exit is awaited is killed and
 * reported as -1.
 */
#include "pty_session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <utility>

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// A fixed environment, so that the locale, terminal type and home folder of whoever runs the tests
// do not change the results. The sanitizers' options are passed on when they are set.
std::vector<std::string> cleanEnvironment() {
    std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "TERM=xterm", "LANG=C.UTF-8",
                                            "HOME=/tmp"};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name))
            environment.push_back(std::string(name) + "=" + value);
    }
    return environment;
}

// What execve takes to run the program, made before the fork: the child of a test
// that runs the program from several threads may not allocate, since another
// thread may have held the allocator's lock at the fork.
class ProgramCall {
  public:
    // The wrapper comes first, then the program, then its arguments: a wrapper {"/usr/bin/strace",
    // "-qq"} with {"GAME.BIN"} runs strace on the program with that one argument. execve does not
    // search PATH, so the first word must be a path.
    ProgramCall(const std::vector<std::string>& arguments, const StartOptions& options)
        : environment_(cleanEnvironment()) {
        words_ = options.wrapper;
        words_.push_back(gorbelBinary());
        words_.insert(words_.end(), arguments.begin(), arguments.end());
        environment_.insert(environment_.end(), options.environment.begin(),
                            options.environment.end());
        // The pointers lead into the strings' own buffers, so both vectors must be complete by
        // now: a later push_back could move the strings and leave the pointers dangling.
        for (std::string& word : words_) argv_.push_back(word.data());
        argv_.push_back(nullptr);
        for (std::string& entry : environment_) envp_.push_back(entry.data());
        envp_.push_back(nullptr);
    }
    // A copy's argv_ and envp_ would still point into the strings of the original.
    ProgramCall(const ProgramCall&) = delete;
    ProgramCall& operator=(const ProgramCall&) = delete;

    // Never returns: replaces the child process by the program, run in `workDir`.
    [[noreturn]] void exec(const std::filesystem::path& workDir) const {
        // The folder is changed first, so that relative file names in the arguments are looked up
        // there. _exit skips the exit handlers and stream buffers that the child inherited from
        // the test process.
        if (chdir(workDir.c_str()) != 0) _exit(126);
        execve(argv_.front(), argv_.data(), envp_.data());
        _exit(127);
    }

  private:
    std::vector<std::string> words_;
    std::vector<std::string> environment_;
    std::vector<char*> argv_;
    std::vector<char*> envp_;
};

// `stty -a` run on the terminal `fd`.
std::string sttySettings(int fd) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // stty reports on the terminal that is its standard input.
        dup2(fd, STDIN_FILENO);
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        execl("/bin/sh", "sh", "-c", "exec stty -a", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent's copy of the write end must go, or the read below would not see the end of the
    // output.
    close(pipeFds[1]);
    std::string settings;
    char buffer[4096];
    for (ssize_t count = 0; (count = read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) break;
        settings.append(buffer, static_cast<std::size_t>(count));
    }
    close(pipeFds[0]);
    // Waited for after reading to the end: a child blocked on a full pipe would not finish.
    waitpid(pid, nullptr, 0);
    return settings;
}

winsize windowSize() {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    return size;
}

// In the child, before the program starts: standard input as `input` says (the
// terminal when none), and the limits of `options`. It allocates nothing.
void applyOptions(const StartOptions& options, std::optional<Input> input) {
    // A signal that dumps core leaves no core file behind.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (input == Input::DevNull) {
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
        close(null);
    } else if (input == Input::Closed) {
        close(STDIN_FILENO);
    } else if (input == Input::File) {
        const int file = open(options.inputFile.c_str(), O_RDONLY);
        // The set-up failures have statuses of their own: 123 for the terminal, 124 for the input
        // file, 125 for a limit, 126 for the folder, 127 for the exec.
        if (file < 0) _exit(124);
        dup2(file, STDIN_FILENO);
        close(file);
    }
    // Zero means no limit of its own. Soft and hard limit are set alike, so an unprivileged
    // program cannot raise it again; limits survive the exec.
    if (options.memoryLimit > 0) {
        const auto limit = static_cast<rlim_t>(options.memoryLimit);
        const rlimit memory{limit, limit};
        if (setrlimit(RLIMIT_AS, &memory) != 0) _exit(125);
    }
    if (options.fileSizeLimit > 0) {
        const auto limit = static_cast<rlim_t>(options.fileSizeLimit);
        const rlimit fileSize{limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0) _exit(125);
    }
}

// The shell's convention: an exit with 3 gives 3, an end by SIGINT (2) gives 130. A status that is
// neither an exit nor a death by signal gives -1.
int decodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Clamped at 0, because poll takes a negative timeout as endless. Less than a whole millisecond
// left also counts as 0, that is, as expired.
long remainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : static_cast<long>(left.count());
}

// Waits for the child's end until `deadline`: its status, or -1 when it had to be killed.
int reapBy(pid_t pid, Clock::time_point deadline) {
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (remainingMs(deadline) == 0) {
            kill(pid, SIGKILL);
            // Without WNOHANG this time: SIGKILL cannot be caught, and the wait leaves no zombie
            // behind.
            waitpid(pid, nullptr, 0);
            return -1;
        }
        usleep(5000);
    }
    return decodeStatus(status);
}

// The search resumes one character after each hit, so overlapping hits count: "aa" is found twice
// in "aaa".
std::size_t countOf(const std::string& text, std::string_view part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace

std::string gorbelBinary() { return GORBEL_BINARY; }

// Does what a terminal's output processing does to line ends: "A\nB" becomes "A\r\nB". A return
// already present is not recognised, so "\r\n" would become "\r\r\n".
std::string crlf(std::string_view text) {
    std::string converted;
    for (const char character : text) {
        if (character == '\n') converted.push_back('\r');
        converted.push_back(character);
    }
    return converted;
}

PtySession::PtySession(const std::filesystem::path& workDir,
                       const std::vector<std::string>& arguments)
    : PtySession(workDir, arguments, StartOptions{}) {}

PtySession::PtySession(const std::filesystem::path& workDir,
                       const std::vector<std::string>& arguments, const StartOptions& options) {
    winsize size = windowSize();
    int terminal = -1;
    if (openpty(&master_, &terminal, nullptr, nullptr, &size) != 0) {
        throw std::runtime_error("openpty failed");
    }
    // The user's modes are set before the program starts, so that it finds them.
    if (options.terminalModes) {
        termios modes{};
        tcgetattr(terminal, &modes);
        options.terminalModes(modes);
        tcsetattr(terminal, TCSANOW, &modes);
    }
    // Read before the fork: once started, the program may put the terminal in raw
    // mode before this process runs again, and those modes are not the user's.
    tcgetattr(terminal, &initialModes_);
    const ProgramCall call(arguments, options);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        close(master_);
        // Makes the terminal the child's controlling terminal, so that a Ctrl-C sent as a byte
        // becomes a signal, and its three standard streams. It must precede applyOptions, whose
        // replacement of standard input it would otherwise undo.
        if (login_tty(terminal) != 0) _exit(123);
        applyOptions(options, options.input);
        call.exec(workDir);
    }
    // The parent keeps this side open to query the modes, and so that reads from the master do not
    // fail once the program has gone.
    slave_ = terminal;
}

PtySession::~PtySession() {
    // Once waitExit has reaped the child, its process number may belong to another process and
    // must not be signalled.
    if (!ended_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (slave_ >= 0) close(slave_);
    close(master_);
}

// A write may take part of the bytes, so the rest is sent in further rounds. An error ends the
// sending without a report; the caller notices when the expected output does not come.
void PtySession::send(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(master_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// One poll and at most one read of 4096 bytes. True means output_ has grown; a timeout, an
// interrupted poll and a failed read all give false. A timeout of 0 takes only what is already
// there.
bool PtySession::readSome(std::chrono::milliseconds timeout) {
    pollfd waiting{master_, POLLIN, 0};
    if (poll(&waiting, 1, static_cast<int>(timeout.count())) <= 0) return false;
    char buffer[4096];
    const ssize_t count = read(master_, buffer, sizeof buffer);
    if (count <= 0) return false;
    output_.append(buffer, static_cast<std::size_t>(count));
    return true;
}

bool PtySession::hasEnded() const {
    if (ended_) return true;
    // Zeroed because waitid also returns 0 when the child is still running; si_pid then stays 0
    // and the comparison below fails.
    siginfo_t info{};
    // WNOWAIT: the program stays to be waited for, its status kept for waitExit.
    return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid_;
}

bool PtySession::waitFor(std::string_view text, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // Searches all output since the mark again after each read, so a text split over two reads is
    // found, and one that has already come returns at once.
    while (output_.find(text, mark_) == std::string::npos) {
        if (remainingMs(deadline) == 0) return false;
        // Waits in slices of at most 50 ms, so that the program's end is noticed long before the
        // deadline.
        if (readSome(std::chrono::milliseconds(remainingMs(deadline) < 50 ? remainingMs(deadline)
                                                                          : 50)) ||
            !hasEnded()) {
            continue;
        }
        // A program that has ended shows nothing more than what is left to read.
        while (readSome(0ms)) {
        }
        return output_.find(text, mark_) != std::string::npos;
    }
    return true;
}

bool PtySession::waitForRawMode(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Raw mode is recognised by line editing (ICANON) being off, whatever the program has
        // shown so far.
        if ((modes().c_lflag & ICANON) == 0) return true;
        if (remainingMs(deadline) == 0) return false;
        readSome(1ms);
    }
}

// A key sent earlier would meet the line mode, where the terminal echoes it itself and holds it
// back until Enter. On a timeout nothing is sent.
bool PtySession::pressKey(std::string_view keys, std::chrono::milliseconds timeout) {
    if (!waitForRawMode(timeout)) return false;
    send(keys);
    return true;
}

// Keeps reading until the time is used up, even when output comes early, so a test can also
// establish that nothing more follows.
void PtySession::drain(std::chrono::milliseconds duration) {
    const auto deadline = Clock::now() + duration;
    while (remainingMs(deadline) > 0) readSome(std::chrono::milliseconds(remainingMs(deadline)));
}

int PtySession::waitExit(std::chrono::milliseconds timeout) {
    // A child can be reaped once, so later calls get the stored status.
    if (ended_) return status_;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            ended_ = true;
            // The last output may still lie in the terminal's buffer when the child is reaped.
            drain(50ms);
            status_ = decodeStatus(status);
            return status_;
        }
        if (remainingMs(deadline) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            ended_ = true;
            status_ = -1;
            return status_;
        }
        readSome(10ms);
    }
}

bool PtySession::waitStopped(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        int status = 0;
        // WUNTRACED makes waitpid report a stop as well as an end. A stopped child is not reaped,
        // so ended_ stays false and waitExit can still wait for it after a SIGCONT.
        if (waitpid(pid_, &status, WUNTRACED | WNOHANG) == pid_ && WIFSTOPPED(status)) return true;
        if (remainingMs(deadline) == 0) return false;
        readSome(1ms);
    }
}

// What follows the last clear, as raw bytes with the terminal's "\r\n", or the whole output when
// nothing was cleared yet.
std::string PtySession::screen() const {
    const std::size_t at = output_.rfind(CLEAR);
    return at == std::string::npos ? output_ : output_.substr(at + CLEAR.size());
}

// Counts from the start of the session, whatever the mark: one menu and two redraws give 3.
std::size_t PtySession::clearCount() const { return countOf(output_, CLEAR); }

// Modes belong to the terminal and not to a descriptor, so this side shows what the program has
// set through its own.
termios PtySession::modes() const {
    termios current{};
    tcgetattr(slave_, &current);
    return current;
}

// Compares the local, input and output flags and the two settings of raw reads, VMIN and VTIME;
// the control flags, the speeds and the other control characters are left out.
bool PtySession::modesAsBefore() const {
    const termios now = modes();
    return now.c_lflag == initialModes_.c_lflag && now.c_iflag == initialModes_.c_iflag &&
           now.c_oflag == initialModes_.c_oflag && now.c_cc[VMIN] == initialModes_.c_cc[VMIN] &&
           now.c_cc[VTIME] == initialModes_.c_cc[VTIME];
}

std::string PtySession::terminalSettings() const { return sttySettings(slave_); }

// A reference for terminalSettings. The window has the same size as a session's, since stty -a
// prints rows and columns too.
std::string freshTerminalSettings() {
    int master = -1;
    int slave = -1;
    winsize size = windowSize();
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
        throw std::runtime_error("openpty failed");
    }
    const std::string settings = sttySettings(slave);
    close(slave);
    close(master);
    return settings;
}

StartOptions withInput(Input input) {
    StartOptions options;
    options.input = input;
    return options;
}

StartOptions withFileSizeLimit(long bytes) {
    StartOptions options;
    options.fileSizeLimit = bytes;
    return options;
}

StartOptions withShortLockWait() {
    StartOptions options;
    options.environment.push_back("GORBEL_LOCK_WAIT=" + std::to_string(SHORT_LOCK_WAIT_SECONDS));
    return options;
}

// `call` may carry strace's conditions after a colon: "rename:when=2" with signal 15 gives
// "trace=rename" and "inject=rename:when=2:signal=15". The trace goes to /dev/null to stay out of
// standard error, and leak detection is off because LeakSanitizer does not work under ptrace.
StartOptions signalledOn(const std::string& call, int signalNumber) {
    StartOptions options;
    options.wrapper = {"/usr/bin/strace",
                       "-qq",
                       "-o",
                       "/dev/null",
                       "-e",
                       "trace=" + call.substr(0, call.find(':')),
                       "-e",
                       "inject=" + call + ":signal=" + std::to_string(signalNumber),
                       "-E",
                       "ASAN_OPTIONS=detect_leaks=0"};
    return options;
}

namespace {

// Standard error into its own pipe, or into standard output's.
enum class Errors { Apart, WithOutput };

// Runs the program with no controlling terminal, standard input from /dev/null
// unless `options` say otherwise; what it writes on standard output (and on
// standard error, with Errors::WithOutput) goes to `out`, the rest to `err`.
ScriptedRun runDetached(const std::filesystem::path& workDir,
                        const std::vector<std::string>& arguments, const StartOptions& options,
                        std::chrono::milliseconds timeout, Errors errors) {
    const bool apart = errors == Errors::Apart;
    int outFds[2];
    // -1 stands for no pipe: the closing loops skip it and poll ignores a negative descriptor.
    int errFds[2] = {-1, -1};
    // Closed on exec: a run started meanwhile from another thread keeps none of them
    // open, which would hold this run's reader until that run ends.
    if (pipe2(outFds, O_CLOEXEC) != 0 || (apart && pipe2(errFds, O_CLOEXEC) != 0)) {
        throw std::runtime_error("pipe failed");
    }
    const ProgramCall call(arguments, options);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        setsid();  // no controlling terminal, whatever the test runner has
        applyOptions(options, options.input.value_or(Input::DevNull));
        dup2(outFds[1], STDOUT_FILENO);
        // The copies made by dup2 do not inherit close-on-exec, so they survive into the program
        // while the pipe's own descriptors do not.
        dup2(apart ? errFds[1] : outFds[1], STDERR_FILENO);
        for (const int fd : {outFds[0], outFds[1], errFds[0], errFds[1]}) {
            if (fd >= 0) close(fd);
        }
        // Comes after standard error was copied, so messages there still reach the pipe when
        // standard output is closed.
        if (options.closeOutput) close(STDOUT_FILENO);
        call.exec(workDir);
    }
    // With a write end left open here, the reads below would not reach the end of the streams.
    close(outFds[1]);
    if (apart) close(errFds[1]);
    ScriptedRun run;
    pollfd streams[2] = {{outFds[0], POLLIN, 0}, {errFds[0], POLLIN, 0}};
    std::string* texts[2] = {&run.out, &run.err};
    const auto deadline = Clock::now() + timeout;
    int streamsOpen = apart ? 2 : 1;
    // Both pipes are served together: reading one to its end first could block the program on the
    // other once that is full.
    while (streamsOpen > 0 && remainingMs(deadline) > 0) {
        if (poll(streams, 2, static_cast<int>(remainingMs(deadline))) <= 0) break;
        for (int index = 0; index < 2; ++index) {
            // A closed pipe also sets revents (POLLHUP); the read then returns 0 and the stream is
            // dropped below.
            if (streams[index].fd < 0 || streams[index].revents == 0) continue;
            char buffer[4096];
            const ssize_t count = read(streams[index].fd, buffer, sizeof buffer);
            if (count > 0) {
                texts[index]->append(buffer, static_cast<std::size_t>(count));
                continue;
            }
            close(streams[index].fd);
            streams[index].fd = -1;  // poll skips it from now on
            --streamsOpen;
        }
    }
    for (const pollfd& stream : streams) {
        if (stream.fd >= 0) close(stream.fd);
    }
    // The deadline is shared with the reading: of 10 s, 4 s spent reading leave 6 s for the
    // program to end.
    run.status = reapBy(pid, deadline);
    return run;
}

}  // namespace

PlainRun runWithoutTerminal(const std::filesystem::path& workDir,
                            const std::vector<std::string>& arguments, const StartOptions& options,
                            std::chrono::milliseconds timeout) {
    ScriptedRun run = runDetached(workDir, arguments, options, timeout, Errors::WithOutput);
    // Both streams went through one pipe, so the text keeps the order in which they were written,
    // and run.err is empty.
    return PlainRun{run.status, std::move(run.out)};
}

ScriptedRun runScripted(const std::filesystem::path& workDir,
                        const std::vector<std::string>& arguments, const StartOptions& options,
                        std::chrono::milliseconds timeout) {
    return runDetached(workDir, arguments, options, timeout, Errors::Apart);
}
