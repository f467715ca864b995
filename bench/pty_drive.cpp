// A pseudo-terminal for the paste benchmark, built by bench/paste_vs_reader.sh.
//
//   pty_drive drive STEP... -- COMMAND [ARGUMENT...]
//       Runs COMMAND in a new pseudo-terminal and plays the steps in order:
//         --wait TEXT   waits until TEXT has been shown since the last wait
//         --keys TEXT   types TEXT
//         --send FILE   types the bytes of FILE, as a paste would
//       then reads what COMMAND shows until it ends. Every wait is bounded (60 s
//       in all). Status 0 when COMMAND ended with 0; 1 otherwise, with a message.
//   pty_drive read COUNT
//       A reference reader: puts its terminal in the modes that gorbel's raw
//       mode gave it before it read the signal keys itself (signal keys on, so
//       the terminal looks at each byte), shows "ready", reads COUNT bytes in
//       blocks and ends.
//   pty_drive raw COUNT
//       The same reader with its terminal fully raw (signal keys off too): the
//       fastest a program can take bytes from a terminal.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Step {
    enum Kind { Wait, Type } kind;
    std::string text;
};

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "pty_drive: %s\n", message.c_str());
    std::exit(1);
}

int readReference(long count, bool signalKeys) {
    termios modes{};
    if (tcgetattr(STDIN_FILENO, &modes) != 0) fail("read: no terminal");
    // No echo, no line editing; the signal keys as asked.
    modes.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
    modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | (signalKeys ? 0 : ISIG));
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &modes) != 0) fail("read: no raw mode");
    if (write(STDOUT_FILENO, "ready\n", 6) != 6) fail("read: cannot write");
    char block[4096];
    for (long left = count; left > 0;) {
        const ssize_t got = read(STDIN_FILENO, block, sizeof block);
        if (got <= 0) fail("read: input ended early");
        left -= got;
    }
    return 0;
}

class Terminal {
  public:
    explicit Terminal(char** command) : deadline_(Clock::now() + std::chrono::seconds(60)) {
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        child_ = forkpty(&master_, nullptr, nullptr, &size);
        if (child_ < 0) fail("forkpty failed");
        if (child_ == 0) {
            execvp(command[0], command);
            _exit(127);
        }
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    }

    void waitFor(const std::string& text) {
        while (seen_.find(text) == std::string::npos) pump(false);
        seen_.erase(0, seen_.find(text) + text.size());
    }

    void type(std::string_view bytes) {
        while (!bytes.empty()) {
            if (!pump(true)) continue;
            const ssize_t put = write(master_, bytes.data(), bytes.size());
            if (put > 0) bytes.remove_prefix(static_cast<std::size_t>(put));
            if (put < 0 && errno != EAGAIN && errno != EINTR) fail("cannot type");
        }
    }

    int finish() {
        while (readOutput()) {
            pollfd waiting{master_, POLLIN, 0};
            if (poll(&waiting, 1, millisecondsLeft()) == 0) fail("the command did not end");
        }
        int status = 0;
        if (waitpid(child_, &status, 0) != child_) fail("waitpid failed");
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

  private:
    // Waits for output (and room to type when `typing`), reading what comes;
    // true when there is room to type.
    bool pump(bool typing) {
        const int left = millisecondsLeft();
        if (left == 0) fail("timed out; last shown: " + tail());
        pollfd waiting{master_, static_cast<short>(POLLIN | (typing ? POLLOUT : 0)), 0};
        if (poll(&waiting, 1, left) < 0 && errno != EINTR) {
            fail("poll failed");
        }
        if ((waiting.revents & (POLLIN | POLLHUP)) != 0 && !readOutput()) {
            fail("the command ended early; last shown: " + tail());
        }
        return (waiting.revents & POLLOUT) != 0;
    }

    int millisecondsLeft() const {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
        return left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }

    // False once the command has closed its terminal.
    bool readOutput() {
        char block[65536];
        for (;;) {
            const ssize_t got = read(master_, block, sizeof block);
            if (got > 0) {
                seen_.append(block, static_cast<std::size_t>(got));
                if (seen_.size() > 1 << 20) seen_.erase(0, seen_.size() - (1 << 19));
                continue;
            }
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) return true;
            return false;
        }
    }

    std::string tail() const { return seen_.substr(seen_.size() > 200 ? seen_.size() - 200 : 0); }

    int master_ = -1;
    pid_t child_ = -1;
    std::string seen_;
    Clock::time_point deadline_;
};

std::string fileBytes(const char* name) {
    std::ifstream file(name, std::ios::binary);
    if (!file) fail(std::string("cannot read ") + name);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argumentCount, char** arguments) {
    if (argumentCount == 3 && std::strcmp(arguments[1], "read") == 0) {
        return readReference(std::atol(arguments[2]), true);
    }
    if (argumentCount == 3 && std::strcmp(arguments[1], "raw") == 0) {
        return readReference(std::atol(arguments[2]), false);
    }
    if (argumentCount < 4 || std::strcmp(arguments[1], "drive") != 0) {
        fail("use: pty_drive drive STEP... -- COMMAND... | pty_drive read|raw COUNT");
    }
    std::vector<Step> steps;
    int at = 2;
    for (; at + 1 < argumentCount && std::strcmp(arguments[at], "--") != 0; at += 2) {
        const std::string_view option = arguments[at];
        if (option == "--wait") {
            steps.push_back({Step::Wait, arguments[at + 1]});
        } else if (option == "--keys") {
            steps.push_back({Step::Type, arguments[at + 1]});
        } else if (option == "--send") {
            steps.push_back({Step::Type, fileBytes(arguments[at + 1])});
        } else {
            fail("unknown step " + std::string(option));
        }
    }
    if (at + 1 >= argumentCount) fail("no command after --");
    Terminal terminal(arguments + at + 1);
    for (const Step& step : steps) {
        if (step.kind == Step::Wait) {
            terminal.waitFor(step.text);
        } else {
            terminal.type(step.text);
        }
    }
    const int status = terminal.finish();
    if (status != 0) fail("the command ended with status " + std::to_string(status));
    return 0;
}
