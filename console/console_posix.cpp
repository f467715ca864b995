// The console on POSIX terminals (Linux, macOS).
//
// Escape sequences written to standard output:
//   ESC [ H      cursor to the top left          (clearScreen)
//   ESC [ 2 J    erase the window                (clearScreen)
//   ESC [ 3 J    erase the scrollback, as cls     (clearScreen)
// Keys are read from the controlling terminal (/dev/tty), never from standard
// input; the sequences read are listed in key_decoder.hpp. The terminal is put in
// raw mode only while one key is read, and its modes are restored on every way
// out: the end of the read, the end of the process, and the signals that end it;
// while the program is stopped (Ctrl-Z) the terminal has its own modes back.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>

#include "console/console.hpp"
#include "console/key_decoder.hpp"
#include "console/new_file.hpp"

namespace {

constexpr int TTY_NOT_OPENED = -2;

int ttyFd = TTY_NOT_OPENED;
termios savedModes{};
termios rawModes{};
volatile std::sig_atomic_t rawModeActive = 0;
KeyDecoder keyDecoder;

// Safe to call twice, and from a signal handler: tcsetattr is async-signal-safe.
void restoreModes() {
    if (rawModeActive != 0) {
        tcsetattr(ttyFd, TCSANOW, &savedModes);
        rawModeActive = 0;
    }
}

void restoreAndRaise(int signalNumber) {
    restoreModes();
    std::signal(signalNumber, SIG_DFL);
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

void handle(int signalNumber, void (*handler)(int)) {
    struct sigaction previous {};
    sigaction(signalNumber, nullptr, &previous);
    if (previous.sa_handler == SIG_IGN) return;  // nohup and the like: keep ignoring
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signalNumber, &action, nullptr);
}

void installRestoreHandlers() {
    std::atexit(restoreModes);
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT}) {
        handle(signalNumber, restoreAndRaise);
    }
    handle(SIGTSTP, stopWithModesRestored);
    handle(SIGCONT, resumeRawMode);
}

// The controlling terminal, opened at the first key read; -1 when there is none.
int terminal() {
    if (ttyFd == TTY_NOT_OPENED) {
        ttyFd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (ttyFd >= 0) installRestoreHandlers();
    }
    return ttyFd;
}

bool enterRawMode(int fd) {
    termios raw{};
    if (tcgetattr(fd, &raw) != 0) return false;
    savedModes = raw;
    raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
    // ISIG stays on: Ctrl-C remains a signal, which ends the program.
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    rawModes = raw;
    rawModeActive = 1;
    // TCSANOW, not TCSAFLUSH: keys typed ahead must not be lost.
    if (tcsetattr(fd, TCSANOW, &raw) != 0) {
        rawModeActive = 0;
        return false;
    }
    return true;
}

class RawMode {
  public:
    explicit RawMode(int fd) : active_(enterRawMode(fd)) {}
    ~RawMode() { restoreModes(); }
    RawMode(const RawMode&) = delete;
    RawMode& operator=(const RawMode&) = delete;
    bool active() const { return active_; }

  private:
    bool active_;
};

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
    writeText("\x1b[H\x1b[2J\x1b[3J");
    flushOutput();
}

int readKey() {
    if (keyDecoder.hasPendingCode()) return keyDecoder.nextKey([](int) { return -1; });
    const int fd = terminal();
    if (fd < 0) return -1;
    const RawMode rawMode(fd);
    if (!rawMode.active()) return -1;
    return keyDecoder.nextKey([fd](int timeoutMs) { return readTerminalByte(fd, timeoutMs); });
}

bool nextKeyIsSecondCode() { return keyDecoder.hasPendingCode(); }

void writeText(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void writeErrorText(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

// ---- Files that a signal must not leave half-made

namespace {

constexpr int GUARDED_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT};
constexpr std::size_t GUARDED_COUNT = std::size(GUARDED_SIGNALS);
constexpr int TEMPORARY_NAME_TRIES = 16;

// What a signal must undo; changed only while the guarded signals are blocked.
// The temporary file is named relative to its folder's descriptor, so that the
// handler needs no allocation and the name fits a short fixed buffer.
int temporaryFolder = -1;  // -1: no temporary file pending
char temporaryName[32] = {};
int originalFd = -1;  // -1: no original bytes to put back
const std::uint8_t* originalData = nullptr;
std::size_t originalSize = 0;
struct sigaction previousActions[GUARDED_COUNT] = {};

// Blocks the guarded signals for its lifetime, keeping errno as it finds it.
class SignalsHeld {
  public:
    SignalsHeld() {
        sigset_t guarded;
        sigemptyset(&guarded);
        for (const int signalNumber : GUARDED_SIGNALS) sigaddset(&guarded, signalNumber);
        sigprocmask(SIG_BLOCK, &guarded, &previous_);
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

bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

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
    for (std::size_t index = 0; index < GUARDED_COUNT; ++index) {
        const auto previous = previousActions[index].sa_handler;
        if (GUARDED_SIGNALS[index] != signalNumber || previous == SIG_DFL) continue;
        previous(signalNumber);
        return;
    }
    struct sigaction ending {};
    ending.sa_handler = SIG_DFL;
    sigaction(signalNumber, &ending, nullptr);
    raise(signalNumber);
}

// Puts undoThenEnd in front of whatever handles each guarded signal, once; a
// signal that is ignored (nohup) stays ignored.
void installGuards() {
    for (std::size_t index = 0; index < GUARDED_COUNT; ++index) {
        struct sigaction current {};
        sigaction(GUARDED_SIGNALS[index], nullptr, &current);
        if (current.sa_handler == SIG_IGN || current.sa_handler == undoThenEnd) continue;
        previousActions[index] = current;
        struct sigaction action {};
        action.sa_handler = undoThenEnd;
        sigemptyset(&action.sa_mask);
        for (const int signalNumber : GUARDED_SIGNALS) sigaddset(&action.sa_mask, signalNumber);
        action.sa_flags = SA_RESTART;
        sigaction(GUARDED_SIGNALS[index], &action, nullptr);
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

bool replaceIn(int folder, const std::string& leaf, const std::string& model, ByteParts parts) {
    struct stat modelStatus {};
    const bool modelFound =
        model.empty() ? fstatat(folder, leaf.c_str(), &modelStatus, AT_SYMLINK_NOFOLLOW) == 0 &&
                            S_ISREG(modelStatus.st_mode)
                      : stat(model.c_str(), &modelStatus) == 0;
    const int fd = createTemporary(folder);
    if (fd < 0) return false;
    giveAttributes(fd, modelFound ? &modelStatus : nullptr);
    const bool written = writeParts(fd, parts) && fsync(fd) == 0;
    const int writeError = errno;
    const bool closed = close(fd) == 0;
    if (!written || !closed) {
        // The first failure is the one worth telling.
        if (!written) errno = writeError;
        removeTemporary();
        return false;
    }
    {
        const SignalsHeld held;
        if (renameat(folder, temporaryName, folder, leaf.c_str()) == 0) temporaryFolder = -1;
    }
    if (temporaryFolder >= 0) {
        removeTemporary();
        return false;
    }
    // The rename is on the disc once the folder is. The file is in place already:
    // a folder that cannot be flushed (some file systems refuse) changes nothing.
    fsync(folder);
    return true;
}

}  // namespace

bool replaceWhole(const std::string& target, const std::string& model, ByteParts parts) {
    const std::size_t slash = target.rfind('/');
    const std::string leaf = slash == std::string::npos ? target : target.substr(slash + 1);
    if (leaf.empty()) {
        errno = ENOENT;
        return false;
    }
    const std::string folderName = slash == std::string::npos ? "."
                                   : slash == 0               ? "/"
                                                              : target.substr(0, slash);
    const int folder = open(folderName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return false;
    const bool replaced = replaceIn(folder, leaf, model, parts);
    const int savedErrno = errno;
    close(folder);
    errno = savedErrno;
    return replaced;
}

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
