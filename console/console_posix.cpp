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
// typed. The terminal is put in raw mode at the first read and stays so, so that
// nothing typed ahead between two reads is echoed out of place or taken as a
// line of its own; its modes are restored on every way out: the end of the
// process and every signal that ends it. While the program is stopped (Ctrl-Z)
// the terminal has its own modes back.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

#include "console/console.hpp"
#include "console/console_platform.hpp"
#include "console/key_decoder.hpp"
#include "console/line_editor.hpp"
#include "console/new_file.hpp"

namespace {

constexpr int TTY_NOT_OPENED = -2;

int ttyFd = TTY_NOT_OPENED;
termios savedModes{};
termios rawModes{};
volatile std::sig_atomic_t rawModeActive = 0;
KeyDecoder keyDecoder;

// ---- Writing a descriptor

// Writes all `size` bytes, going on after an interruption; async-signal-safe.
bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        // A write that takes nothing would take nothing again.
        if (written <= 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// ---- The terminal's modes, and the signals that must find them whole

// Every signal but SIGTTOU and SIGTTIN, which stay open so that the program in
// the background still stops instead of changing the modes of a terminal that is
// not its own.
sigset_t heldSignals() {
    sigset_t held;
    sigfillset(&held);
    sigdelset(&held, SIGTTOU);
    sigdelset(&held, SIGTTIN);
    return held;
}

// Keeps every signal that a handler below takes waiting, for as long as it lives:
// the modes and their flag, or a pending file and its name, change as one, so no
// handler sees them half changed.
// errno is kept as it is found.
class SignalsHeld {
  public:
    SignalsHeld() {
        const sigset_t held = heldSignals();
        sigprocmask(SIG_BLOCK, &held, &previous_);
    }
    ~SignalsHeld() {
        const int savedErrno = errno;
        sigprocmask(SIG_SETMASK, &previous_, nullptr);
        errno = savedErrno;
    }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

  private:
    sigset_t previous_{};
};

bool sameModes(const termios& left, const termios& right) {
    return left.c_iflag == right.c_iflag && left.c_oflag == right.c_oflag &&
           left.c_cflag == right.c_cflag && left.c_lflag == right.c_lflag &&
           std::equal(std::begin(left.c_cc), std::end(left.c_cc), std::begin(right.c_cc));
}

// Safe to call twice, and from a signal handler: sigprocmask and tcsetattr are
// async-signal-safe.
void restoreModes() {
    const SignalsHeld held;
    if (rawModeActive != 0) {
        tcsetattr(ttyFd, TCSANOW, &savedModes);
        rawModeActive = 0;
    }
}

bool enterRawMode(int fd) {
    const SignalsHeld held;
    termios current{};
    if (tcgetattr(fd, &current) != 0) return false;
    // Modes that are the program's own are never taken for the user's.
    if (!sameModes(current, rawModes)) savedModes = current;
    termios raw = savedModes;
    raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
    // ISIG stays on: Ctrl-C remains a signal, which ends the program.
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    rawModes = raw;
    // TCSANOW, not TCSAFLUSH: keys typed ahead must not be lost.
    if (tcsetattr(fd, TCSANOW, &raw) != 0) return false;
    rawModeActive = 1;
    return true;
}

// The signals whose default action ends the process (SIGKILL aside, which
// cannot be caught).
std::vector<int> fatalSignals() {
    std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                                SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                                SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS};
#if defined(SIGPOLL)
    signals.push_back(SIGPOLL);
#endif
#if defined(SIGPWR)
    signals.push_back(SIGPWR);
#endif
#if defined(SIGSTKFLT)
    signals.push_back(SIGSTKFLT);
#endif
#if defined(SIGEMT)
    signals.push_back(SIGEMT);
#endif
#if defined(SIGLOST)
    signals.push_back(SIGLOST);
#endif
#if defined(SIGRTMIN)
    for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber) {
        signals.push_back(signalNumber);
    }
#endif
    return signals;
}

// The terminal's modes back, then the end that the signal's default action gives.
void restoreAndEnd(int signalNumber) {
    restoreModes();
    std::signal(signalNumber, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    std::raise(signalNumber);
}

// Ctrl-Z during a key read: the shell gets its terminal back as it was, and the
// read goes on in raw mode once the program is continued.
void stopWithModesRestored(int /*signalNumber*/) {
    const int savedErrno = errno;
    if (rawModeActive != 0) tcsetattr(ttyFd, TCSANOW, &savedModes);
    std::raise(SIGSTOP);
    errno = savedErrno;
}

void resumeRawMode(int /*signalNumber*/) {
    const int savedErrno = errno;
    if (rawModeActive != 0) tcsetattr(ttyFd, TCSANOW, &rawModes);
    errno = savedErrno;
}

// Sets `handler` for `signalNumber`, unless the signal is ignored (nohup and the
// like, or SIGXFSZ by initConsole): what is ignored stays ignored. While a handler
// runs, every other signal waits, so that no two of them interleave.
void installUnlessIgnored(int signalNumber, void (*handler)(int)) {
    struct sigaction previous {};
    sigaction(signalNumber, nullptr, &previous);
    if (previous.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_mask = heldSignals();
    action.sa_flags = SA_RESTART;
    sigaction(signalNumber, &action, nullptr);
}

void installRestoreHandlers() {
    std::atexit(restoreModes);
    for (const int signalNumber : fatalSignals()) installUnlessIgnored(signalNumber, restoreAndEnd);
    installUnlessIgnored(SIGTSTP, stopWithModesRestored);
    installUnlessIgnored(SIGCONT, resumeRawMode);
}

// ---- Reading the terminal

// The controlling terminal, opened at the first key read; -1 when there is none.
int terminal() {
    if (ttyFd == TTY_NOT_OPENED) {
        ttyFd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (ttyFd >= 0) installRestoreHandlers();
    }
    return ttyFd;
}

// Raw mode from the first read on: it stays until the program ends or stops.
bool rawModeOn(int fd) { return rawModeActive != 0 || enterRawMode(fd); }

// One byte from the terminal, sleeping in poll while none comes.
int readTerminalByte(int fd, int timeoutMs) {
    for (;;) {
        pollfd waiting{fd, POLLIN, 0};
        const int ready = poll(&waiting, 1, timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return -1;
        unsigned char byte = 0;
        const ssize_t count = read(fd, &byte, 1);
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (count != 1) return -1;
        return byte;
    }
}

ByteReader terminalBytes(int fd) {
    return [fd](int timeoutMs) { return readTerminalByte(fd, timeoutMs); };
}

void writeToTerminal(int fd, std::string_view text) {
    writeAll(fd, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// True when standard input is the controlling terminal, the one the keys come from.
bool standardInputIsTerminal() {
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
}

void clearScreen() {
    writeText("\x1b[H\x1b[2J");
    flushOutput();
}

int readKey() {
    if (keyDecoder.hasPendingCode()) return keyDecoder.nextKey([](int) { return -1; });
    const int fd = terminal();
    if (fd < 0 || !rawModeOn(fd)) return -1;
    return keyDecoder.nextKey(terminalBytes(fd));
}

bool readInputLine(InputLine& line) {
    const int fd = standardInputIsTerminal() ? terminal() : -1;
    if (fd < 0 || !rawModeOn(fd)) return readStreamLine(stdin, line);
    flushOutput();
    std::string typed;
    const bool read = editLine(
        keyDecoder, terminalBytes(fd), editingKeys(savedModes),
        [fd](std::string_view echo) { writeToTerminal(fd, echo); }, typed);
    line.clear();
    for (const char byte : typed) line.add(byte);
    line.endLine();
    return read;
}

bool nextKeyIsSecondCode() { return keyDecoder.hasPendingCode(); }

void writeText(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void writeErrorText(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

// ---- Files that a signal must not leave half-made

namespace {

constexpr int TEMPORARY_NAME_TRIES = 16;

// What a signal must undo; changed only while the fatal signals are blocked.
// The temporary file is named relative to its folder's descriptor, so that the
// handler needs no allocation and the name fits a short fixed buffer.
int temporaryFolder = -1;  // -1: no temporary file pending
char temporaryName[32] = {};
int originalFd = -1;  // -1: no original bytes to put back
const std::uint8_t* originalData = nullptr;
std::size_t originalSize = 0;
// What handled each signal before the guard, by signal number.
struct sigaction previousActions[NSIG] = {};

// Async-signal-safe: lseek, write, ftruncate and fsync only.
bool writeOriginalBytes() {
    if (originalFd < 0) return true;
    return lseek(originalFd, 0, SEEK_SET) == 0 &&
           writeAll(originalFd, originalData, originalSize) &&
           ftruncate(originalFd, static_cast<off_t>(originalSize)) == 0 && fsync(originalFd) == 0;
}

// Undoes what is pending, then lets the signal do what it did before: the
// handler that was there (the terminal's), or the end of the program.
void undoThenEnd(int signalNumber) {
    if (temporaryFolder >= 0) unlinkat(temporaryFolder, temporaryName, 0);
    writeOriginalBytes();
    const auto previous = previousActions[signalNumber].sa_handler;
    if (previous != SIG_DFL && previous != SIG_IGN) {
        previous(signalNumber);
        return;
    }
    struct sigaction ending {};
    ending.sa_handler = SIG_DFL;
    sigaction(signalNumber, &ending, nullptr);
    raise(signalNumber);
}

// Puts undoThenEnd in front of whatever handles each signal that ends the
// program, once; a signal that is ignored (nohup, SIGXFSZ) stays ignored.
void installGuards() {
    for (const int signalNumber : fatalSignals()) {
        struct sigaction current {};
        sigaction(signalNumber, nullptr, &current);
        if (current.sa_handler == undoThenEnd) continue;
        previousActions[signalNumber] = current;
        installUnlessIgnored(signalNumber, undoThenEnd);
    }
}

mode_t currentUmask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// A new file in `folder`, readable and writable by its owner alone, that did not
// exist before (not even as a link), registered for removal on a signal; -1 with
// errno when none can be made.
int createTemporary(int folder) {
    std::minstd_rand random(static_cast<std::minstd_rand::result_type>(
        std::chrono::steady_clock::now().time_since_epoch().count() ^ getpid()));
    installGuards();
    for (int attempt = 0; attempt < TEMPORARY_NAME_TRIES; ++attempt) {
        char name[sizeof temporaryName];
        std::snprintf(name, sizeof name, ".gorbel-%06x.tmp",
                      static_cast<unsigned>(random() & 0xFFFFFFu));
        const SignalsHeld held;
        const int fd = openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              S_IRUSR | S_IWUSR);
        if (fd >= 0) {
            std::memcpy(temporaryName, name, sizeof name);
            temporaryFolder = folder;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

void removeTemporary() {
    const int savedErrno = errno;
    const SignalsHeld held;
    unlinkat(temporaryFolder, temporaryName, 0);
    temporaryFolder = -1;
    errno = savedErrno;
}

// The owner and permission bits of `model` (none: those of a new file), given
// through the descriptor, so that no other file can take them on the way. Best
// effort, as cp -p: a file system without them (FAT) leaves the file its owner's.
void giveAttributes(int fd, const struct stat* model) {
    mode_t mode = 0666 & ~currentUmask();
    if (model != nullptr) {
        mode = model->st_mode & 07777;
        // A file that stays root's keeps only the bits of its owner.
        if (geteuid() == 0 && fchown(fd, model->st_uid, model->st_gid) != 0) mode &= S_IRWXU;
    }
    fchmod(fd, mode);
}

bool writeParts(int fd, ByteParts parts) {
    for (const std::span<const std::uint8_t> part : parts) {
        if (!writeAll(fd, part.data(), part.size())) return false;
    }
    return true;
}

// The error number that opening `leaf` in `folder` for writing would give; 0
// when it may, or when it is no file.
int writeDeniedIn(int folder, const char* leaf) {
    struct stat status {};
    if (fstatat(folder, leaf, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
        return 0;
    return faccessat(folder, leaf, W_OK, AT_EACCESS) == 0 ? 0 : errno;
}

Replacement replaceIn(int folder, const std::string& leaf, const std::string& model,
                      ByteParts parts) {
    // The rename needs only the folder's permission; the file's is the owner's
    // word on whether it may change, as open and cp take it.
    if (const int denied = writeDeniedIn(folder, leaf.c_str()); denied != 0) {
        errno = denied;
        return Replacement::File;
    }
    struct stat modelStatus {};
    const bool modelFound =
        model.empty() ? fstatat(folder, leaf.c_str(), &modelStatus, AT_SYMLINK_NOFOLLOW) == 0 &&
                            S_ISREG(modelStatus.st_mode)
                      : stat(model.c_str(), &modelStatus) == 0;
    const int fd = createTemporary(folder);
    if (fd < 0) return Replacement::Folder;
    giveAttributes(fd, modelFound ? &modelStatus : nullptr);
    const bool written = writeParts(fd, parts) && fsync(fd) == 0;
    const int writeError = errno;
    const bool closed = close(fd) == 0;
    if (!written || !closed) {
        // The first failure is the one worth telling.
        if (!written) errno = writeError;
        removeTemporary();
        return Replacement::File;
    }
    {
        const SignalsHeld held;
        if (renameat(folder, temporaryName, folder, leaf.c_str()) == 0) temporaryFolder = -1;
    }
    if (temporaryFolder >= 0) {
        removeTemporary();
        return Replacement::File;
    }
    // The rename is on the disc once the folder is. The file is in place already:
    // a folder that cannot be flushed (some file systems refuse) changes nothing.
    fsync(folder);
    return Replacement::Done;
}

}  // namespace

Replacement replaceWhole(const std::string& target, const std::string& model, ByteParts parts) {
    const std::size_t slash = target.rfind('/');
    const std::string leaf = slash == std::string::npos ? target : target.substr(slash + 1);
    if (leaf.empty()) {
        errno = ENOENT;
        return Replacement::File;
    }
    const std::string folderName = slash == std::string::npos ? "."
                                   : slash == 0               ? "/"
                                                              : target.substr(0, slash);
    const int folder = open(folderName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A missing folder is told as the file's: the name given is what is wrong.
    if (folder < 0) return errno == ENOENT ? Replacement::File : Replacement::Folder;
    const Replacement replaced = replaceIn(folder, leaf, model, parts);
    const int savedErrno = errno;
    close(folder);
    errno = savedErrno;
    return replaced;
}

int writeDenied(const std::string& name) { return writeDeniedIn(AT_FDCWD, name.c_str()); }

void guardOriginalBytes(std::FILE* stream, std::span<const std::uint8_t> bytes) {
    // The terminal's handlers, set when it is first opened, would take the place
    // of the guard's: open it first, so that the guard runs, then hands over to them.
    terminal();
    installGuards();
    const SignalsHeld held;
    originalData = bytes.data();
    originalSize = bytes.size();
    originalFd = fileno(stream);
}

void releaseOriginalBytes() {
    const SignalsHeld held;
    originalFd = -1;
}

bool putOriginalBytesBack() {
    const SignalsHeld held;
    const bool back = writeOriginalBytes();
    originalFd = -1;
    return back;
}
