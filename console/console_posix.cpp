// The console on POSIX terminals (Linux, macOS).
//
// Escape sequences written to standard output:
//   ESC [ H      cursor to the top left          (clearScreen)
//   ESC [ 2 J    erase the window                (clearScreen)
// The scrollback is left alone: the user's earlier work stays in it, as cls
// leaves it on a console.
// Keys are read from the controlling terminal (/dev/tty), never from standard
// input; the sequences read are listed in key_decoder.hpp. When standard input is
// that terminal, its lines are typed through the same byte source as the keys
// (line_editor.hpp), so that keys and lines come out of one queue in the order
// typed; that source reads the terminal in blocks, all that has come at once.
// At a terminal, standard output is kept until a flush or a wait, so that a
// screen goes out in one write. The terminal is put in raw mode at the first read and stays so, so
// that nothing typed ahead between two reads is echoed out of place or taken as a line of its own;
// its modes are restored on every way out: the end of the process and every signal that ends it.
// While the program is stopped (Ctrl-Z) the terminal has its own modes back.
// While the program reads the terminal, its signal keys are off too (no ISIG), so that the terminal
// passes a paste on without looking at each byte: the key decoder reads Ctrl-C, Ctrl-\ and Ctrl-Z
// (the terminal's own intr, quit and susp bytes) and raises their signals as the terminal would.
// Between reads the terminal raises them itself, so that they still work while the program waits
// for standard input or for its output to be taken.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iterator>
#include <string>

#include "console/console.hpp"
#include "console/console_platform.hpp"
#include "console/key_decoder.hpp"
#include "console/line_editor.hpp"
#include "system/fatal_signals.hpp"

namespace {

constexpr int TTY_NOT_OPENED = -2;

KeyDecoder keyDecoder;

// Standard output's buffer at a terminal: room for the largest screen.
char screenBuffer[16384];

// ---- The terminal's modes: one owner, and the signals that must find them whole

// The controlling terminal and its modes. Raw mode, once on, stays until the
// program ends or stops; the owner's end, at the end of the process, gives the
// terminal its own modes back, and so do the signal list's step on a signal that
// ends the program and its stop step on Ctrl-Z (raw mode comes back after fg).
// Its state is plain data, changed only while the signals are held, so that the
// steps read it from a signal handler.
class RawMode {
  public:
    constexpr RawMode() = default;
    ~RawMode() { restore(); }
    RawMode(const RawMode&) = delete;
    RawMode& operator=(const RawMode&) = delete;

    // The controlling terminal, opened at the first call; -1 when there is none.
    int terminal();
    // True once `terminal()` is in raw mode, put in it now if need be.
    bool on();
    // The modes the terminal had before raw mode: the user's editing keys.
    const termios& savedModes() const { return saved_; }
    // Turns the signal keys off while the program reads the terminal (`reading`),
    // back on (as the user had them) once it has read. Raw mode must be on.
    void readSignalKeys(bool reading);
    // Gives the terminal its own modes back; safe to call twice.
    void restore();

    // The signal list's steps: async-signal-safe, tcsetattr alone.
    static void restoreStep();
    static void resumeStep();

  private:
    bool enter();

    int fd_ = TTY_NOT_OPENED;
    termios saved_{};
    termios raw_{};
    termios reading_{};  // raw_ without the signal keys
    volatile std::sig_atomic_t active_ = 0;
    volatile std::sig_atomic_t readingKeys_ = 0;
};

RawMode rawMode;

bool sameModes(const termios& left, const termios& right) {
    return left.c_iflag == right.c_iflag && left.c_oflag == right.c_oflag &&
           left.c_cflag == right.c_cflag && left.c_lflag == right.c_lflag &&
           std::equal(std::begin(left.c_cc), std::end(left.c_cc), std::begin(right.c_cc));
}

int RawMode::terminal() {
    if (fd_ == TTY_NOT_OPENED) {
        fd_ = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd_ >= 0) {
            setUndoStep(UndoStep::RestoreTerminalModes, restoreStep);
            setStopSteps(restoreStep, resumeStep);
        }
    }
    return fd_;
}

bool RawMode::on() { return active_ != 0 || enter(); }

bool RawMode::enter() {
    const SignalsHeld held;
    termios current{};
    if (tcgetattr(fd_, &current) != 0) return false;
    // Modes that are the program's own are never taken for the user's.
    if (!sameModes(current, raw_)) saved_ = current;
    termios raw = saved_;
    raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
    // ISIG stays as the user has it between reads: Ctrl-C remains a signal.
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    raw_ = raw;
    reading_ = raw;
    reading_.c_lflag &= ~static_cast<tcflag_t>(ISIG);
    readingKeys_ = 0;
    // TCSANOW, not TCSAFLUSH: keys typed ahead must not be lost.
    if (tcsetattr(fd_, TCSANOW, &raw) != 0) return false;
    active_ = 1;
    return true;
}

// Nothing to change when the user's own modes have the signal keys off.
void RawMode::readSignalKeys(bool reading) {
    if ((saved_.c_lflag & ISIG) == 0 || (readingKeys_ != 0) == reading) return;
    const SignalsHeld held;
    readingKeys_ = reading ? 1 : 0;
    tcsetattr(fd_, TCSANOW, reading ? &reading_ : &raw_);
}

void RawMode::restore() {
    const SignalsHeld held;
    restoreStep();
    active_ = 0;
}

void RawMode::restoreStep() {
    if (rawMode.active_ != 0) tcsetattr(rawMode.fd_, TCSANOW, &rawMode.saved_);
}

void RawMode::resumeStep() {
    if (rawMode.active_ == 0) return;
    tcsetattr(rawMode.fd_, TCSANOW, rawMode.readingKeys_ != 0 ? &rawMode.reading_ : &rawMode.raw_);
}

// ---- Reading the terminal

// A failed echo is not worth a message: the line is read all the same.
void writeToTerminal(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

// The terminal's bytes as the key decoder and the line editor take them: for a
// line, one read takes all that has come (a paste, keys typed ahead, the rest of
// a sequence), and the bytes are handed out one by one from that block, in the
// order they came. For a single key, a read takes one byte: what is typed after
// the last key the program reads stays in the terminal, for the shell. Only an
// empty block waits, in poll, for as long as the decoder allows; before that
// wait, all that is to be shown is written, the echo of a line being typed
// included, so the screen is whole while the user types.
class TerminalInput {
  public:
    int byte(int fd, int timeoutMs, bool wholeBlock) {
        if (next_ < end_) return block_[next_++];
        flushOutput();
        flushEcho(fd);
        for (;;) {
            // Without a time limit, the read itself waits (VMIN 1).
            pollfd waiting{fd, POLLIN, 0};
            const int ready = timeoutMs < 0 ? 1 : poll(&waiting, 1, timeoutMs);
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return -1;
            const ssize_t count = read(fd, block_, wholeBlock ? sizeof block_ : 1);
            if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (count <= 0) return -1;
            next_ = 1;
            end_ = static_cast<std::size_t>(count);
            return block_[0];
        }
    }

    // Keeps `text` to echo with what follows, until the next wait or flushEcho.
    void echo(std::string_view text) { echo_ += text; }

    // Drops the bytes read and not handed out yet.
    void discard() { next_ = end_; }

    // Passes over the bytes read and not handed out yet, while `passed` holds them.
    void pass(const ByteSet& passed) {
        while (next_ < end_ && passed[block_[next_]]) ++next_;
    }

    void flushEcho(int fd) {
        writeToTerminal(fd, echo_);
        echo_.clear();
    }

  private:
    unsigned char block_[4096] = {};
    std::size_t next_ = 0;
    std::size_t end_ = 0;
    std::string echo_;
};

TerminalInput terminalInput;

// The terminal's bytes, read a block at a time when `wholeBlock` (a line), else a
// byte at a time (a key).
ByteReader terminalBytes(int fd, bool wholeBlock) {
    return
        [fd, wholeBlock](int timeoutMs) { return terminalInput.byte(fd, timeoutMs, wholeBlock); };
}

// The user's signal keys, from the modes saved before raw mode: none when the
// user has them off (stty -isig).
SignalKeys signalKeys(const termios& modes) {
    if ((modes.c_lflag & ISIG) == 0) return {};
    const auto key = [&modes](int index) {
        const cc_t character = modes.c_cc[index];
        return character == _POSIX_VDISABLE ? -1 : static_cast<int>(character);
    };
    return {key(VINTR), key(VQUIT), key(VSUSP)};
}

// What the terminal does on a signal key: the echo of what came before it is
// shown (a paste that holds the key shows what typing shows); unless the user's
// modes say noflsh, the bytes not read yet, ours and the terminal's, are dropped;
// then the signal goes to the terminal's foreground process group, which holds
// the program and those that wait for it (a make, a shell's pipeline).
void raiseSignalKey(int fd, SignalKey key) {
    terminalInput.flushEcho(fd);
    if ((rawMode.savedModes().c_lflag & NOFLSH) == 0) {
        terminalInput.discard();
        tcflush(fd, TCIFLUSH);
    }
    const int number = key == SignalKey::Interrupt ? SIGINT
                       : key == SignalKey::Quit    ? SIGQUIT
                                                   : SIGTSTP;
    const pid_t group = tcgetpgrp(fd);
    if (group <= 0 || kill(-group, number) != 0) raise(number);
}

// The terminal ready to be read while it lives: in raw mode, its signal keys
// read by the decoder. terminal() is -1 when there is no terminal to read.
class TerminalRead {
  public:
    TerminalRead() : fd_(rawMode.terminal()) {
        if (fd_ < 0 || !rawMode.on()) {
            fd_ = -1;
            return;
        }
        const int fd = fd_;
        keyDecoder.setSignalKeys(signalKeys(rawMode.savedModes()),
                                 [fd](SignalKey key) { raiseSignalKey(fd, key); });
        rawMode.readSignalKeys(true);
    }
    ~TerminalRead() {
        if (fd_ >= 0) rawMode.readSignalKeys(false);
    }
    TerminalRead(const TerminalRead&) = delete;
    TerminalRead& operator=(const TerminalRead&) = delete;

    int terminal() const { return fd_; }

  private:
    int fd_;
};

// True when standard input is the controlling terminal, the one the keys come from.
bool standardInputIsKeyboard() {
    return isatty(STDIN_FILENO) == 1 && tcgetsid(STDIN_FILENO) == getsid(0);
}

// The user's own editing keys, from the modes saved before raw mode.
EditingKeys editingKeys(const termios& modes) {
    const auto key = [&modes](int index) {
        const cc_t character = modes.c_cc[index];
        return character == _POSIX_VDISABLE ? -1 : static_cast<int>(character);
    };
    return {key(VERASE), key(VWERASE), key(VKILL), key(VEOF)};
}

// Reads a line typed at the terminal `fd`, through the queue of the keys; the
// prompt and the echo go out before each wait.
bool readTerminalLine(int fd, InputLine& line) {
    std::string typed;
    const bool read = editLine(
        keyDecoder, terminalBytes(fd, true), editingKeys(rawMode.savedModes()),
        [](std::string_view echo) { terminalInput.echo(echo); }, typed,
        [](const ByteSet& passed) { terminalInput.pass(passed); });
    terminalInput.flushEcho(fd);
    line.clear();
    for (const char byte : typed) line.add(byte);
    line.endLine();
    return read;
}

}  // namespace

void initConsole() {
    // Past the file-size limit (ulimit -f) a write then fails, and the failure is
    // reported, instead of the process being ended by the signal.
    std::signal(SIGXFSZ, SIG_IGN);
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // open gives the lowest free descriptor, which is this one. Read-only, so
        // that a write to a stream that was closed still fails, as it would have.
        if (open("/dev/null", O_RDONLY) != fd) return;
    }
    // At a terminal, standard output would go out line by line: a screen is
    // kept whole instead, to go out in one write at the next flushOutput.
    if (isatty(STDOUT_FILENO) == 1) std::setvbuf(stdout, screenBuffer, _IOFBF, sizeof screenBuffer);
}

void clearScreen() { writeText("\x1b[H\x1b[2J"); }

int readKey() {
    if (keyDecoder.hasPendingCode()) return keyDecoder.nextKey([](int) { return -1; });
    const TerminalRead reading;
    if (reading.terminal() < 0) return -1;
    return keyDecoder.nextKey(terminalBytes(reading.terminal(), false));
}

bool readInputLine(InputLine& line) {
    // The signal keys go off before the prompt is shown: a paste that answers it
    // at once is passed on without the terminal looking at each byte.
    if (standardInputIsKeyboard()) {
        const TerminalRead reading;
        if (reading.terminal() >= 0) return readTerminalLine(reading.terminal(), line);
    }
    flushOutput();
    return readStreamLine(stdin, line);
}

bool nextKeyIsSecondCode() { return keyDecoder.hasPendingCode(); }

bool standardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

bool standardInputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

void writeText(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void writeLastWords(std::string_view text) {
    std::fflush(stdout);
    text = text.substr(0, LAST_WORDS_SIZE);
    while (!text.empty()) {
        const ssize_t count = write(STDERR_FILENO, text.data(), text.size());
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(count));
    }
}

void writeErrorText(std::string_view text) {
    // What standard output holds comes first, as it was written.
    flushOutput();
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}
