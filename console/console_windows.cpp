// The console on Windows.
//
// The window is cleared by the command interpreter's "cls". Keys are read with
// _getch, which reads the console's keyboard (CONIN$), never standard input, and
// already gives the 0/224 pairs of keys without a character, Alt keys included.
// Its codes go through the one key decoder (key_decoder.hpp), as a terminal's
// bytes do on POSIX, so that a console that passes a terminal's sequences on
// (Escape, then the character, for Alt and a key; ESC [ 1 ~ for Home) gets the
// same keys. Nothing of the
// console's state is changed for good: _getch sets its modes only while it reads,
// and neither code page is touched, so nothing needs restoring on the way out.
//
// Character sets: the texts are UTF-8. On a console they are written as UTF-16
// (WriteConsoleW), which shows them right whatever the console's output code
// page; written to a file or a pipe they stay UTF-8, as on other platforms. Keys
// arrive in the console's input code page and are returned in code page 850,
// the code page of key_decoder.hpp.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <conio.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <string>

#include "console/console.hpp"
#include "console/console_platform.hpp"
#include "console/key_decoder.hpp"
#include "console/new_file.hpp"

namespace {

constexpr int CTRL_C = 3;
constexpr UINT CODE_PAGE_850 = 850;

// True when the process has a console keyboard; found out at the first key read.
bool haveKeyboard() {
    static const bool present = [] {
        const HANDLE input =
            CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
        if (input == INVALID_HANDLE_VALUE) return false;
        DWORD mode = 0;
        const bool isConsole = GetConsoleMode(input, &mode) != 0;
        CloseHandle(input);
        return isConsole;
    }();
    return present;
}

// One code from _getch, 0-255, or -1 when the console cannot be read.
int nextConsoleCode() {
    const int code = _getch();
    // Wine's run-time gives a byte above 127 sign-extended.
    return code < -1 ? code + 256 : code;
}

// The code page 850 code of a character byte in the console's input code page.
int toCodePage850(int byte) {
    const UINT inputCodePage = GetConsoleCP();
    if (byte < 0x80 || inputCodePage == CODE_PAGE_850) return byte;
    const char narrow = static_cast<char>(byte);
    wchar_t wide = 0;
    if (MultiByteToWideChar(inputCodePage, 0, &narrow, 1, &wide, 1) != 1) return '?';
    return unicodeToCodePage(wide);
}

// The console's codes made keys, the second code of a two-code key kept for the
// next key read.
KeyDecoder keyDecoder(toCodePage850);

// The console behind a standard handle, or none when it goes to a file, a pipe or NUL.
HANDLE consoleBehind(DWORD standardHandle) {
    const HANDLE output = GetStdHandle(standardHandle);
    DWORD mode = 0;
    if (output == nullptr || output == INVALID_HANDLE_VALUE) return nullptr;
    return GetConsoleMode(output, &mode) != 0 ? output : nullptr;
}

// `text` (UTF-8) as UTF-16; a byte that is no part of UTF-8 becomes U+FFFD.
std::wstring toWide(std::string_view text) {
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

// `text` on the console as UTF-16, whatever the console's code page.
void writeToConsole(HANDLE console, std::string_view text) {
    const std::wstring wide = toWide(text);
    std::size_t done = 0;
    while (done < wide.size()) {
        DWORD written = 0;
        const auto count = static_cast<DWORD>(wide.size() - done);
        if (WriteConsoleW(console, wide.data() + done, count, &written, nullptr) == 0 ||
            written == 0) {
            return;
        }
        done += written;
    }
}

// One console code for the key decoder: waiting as long as it takes with a
// negative timeout, otherwise only a code that is already there. A console hands
// over all the codes of a key at once, so a wait would only delay a lone Escape.
// Ctrl-C is no code: _getch reads with the console's Ctrl-C processing off, so
// the key goes back to the console as the signal it is, which ends the program
// (unless Ctrl-C is ignored, when the key is dropped).
int consoleCode(int timeoutMs) {
    for (;;) {
        if (timeoutMs >= 0 && _kbhit() == 0) return -1;
        const int code = nextConsoleCode();
        if (code != CTRL_C) return code;
        GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    }
}

}  // namespace

void initConsole() {
    std::FILE* const streams[] = {stdin, stdout, stderr};
    for (int fd = 0; fd <= 2; ++fd) {
        // The run-time keeps descriptors 0-2 for the standard streams even when
        // the process was started without them, so no file can take their place;
        // a stream without a handle is put on NUL, read-only, so that it reads
        // nothing and a write to it fails as it would have.
        if (_get_osfhandle(fd) >= 0) continue;
        if (std::freopen("NUL", "r", streams[fd]) == nullptr) return;
    }
}

void clearScreen() {
    flushOutput();
    // Without a command interpreter nothing is cleared, and the program goes on.
    std::system("cls");
}

int readKey() {
    if (!keyDecoder.hasPendingCode() && !haveKeyboard()) return -1;
    return keyDecoder.nextKey(consoleCode);
}

bool nextKeyIsSecondCode() { return keyDecoder.hasPendingCode(); }

bool readInputLine(InputLine& line) { return readStreamLine(stdin, line); }

void writeText(std::string_view text) {
    const HANDLE console = consoleBehind(STD_OUTPUT_HANDLE);
    if (console == nullptr) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        return;
    }
    writeToConsole(console, text);
}

void writeErrorText(std::string_view text) {
    const HANDLE console = consoleBehind(STD_ERROR_HANDLE);
    if (console == nullptr) {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
        return;
    }
    writeToConsole(console, text);
}

// ---- Files that a signal must not leave half-made

namespace {

constexpr int GUARDED_SIGNALS[] = {SIGINT, SIGBREAK, SIGTERM, SIGABRT};
constexpr std::size_t GUARDED_COUNT = std::size(GUARDED_SIGNALS);
constexpr int TEMPORARY_NAME_TRIES = 16;

using SignalHandler = void (*)(int);

// What a signal must undo.
char temporaryPath[MAX_PATH] = {};
volatile bool temporaryPending = false;
int originalFd = -1;  // -1: no original bytes to put back
const std::uint8_t* originalData = nullptr;
std::size_t originalSize = 0;
SignalHandler previousHandlers[GUARDED_COUNT] = {};
bool guardsInstalled = false;

bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const unsigned chunk = size > 0x40000000u ? 0x40000000u : static_cast<unsigned>(size);
        const int written = _write(fd, data, chunk);
        if (written < 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool writeOriginalBytes() {
    if (originalFd < 0) return true;
    return _lseek(originalFd, 0, SEEK_SET) == 0 &&
           writeAll(originalFd, originalData, originalSize) &&
           _chsize(originalFd, static_cast<long>(originalSize)) == 0 && _commit(originalFd) == 0;
}

// Undoes what is pending, then lets the signal do what it did before.
void undoThenEnd(int signalNumber) {
    if (temporaryPending) _unlink(temporaryPath);
    writeOriginalBytes();
    for (std::size_t index = 0; index < GUARDED_COUNT; ++index) {
        const SignalHandler previous = previousHandlers[index];
        if (GUARDED_SIGNALS[index] != signalNumber || previous == SIG_DFL) continue;
        previous(signalNumber);
        return;
    }
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

// Puts undoThenEnd in front of whatever handles each guarded signal, once; a
// signal that is ignored stays ignored.
void installGuards() {
    if (guardsInstalled) return;
    guardsInstalled = true;
    for (std::size_t index = 0; index < GUARDED_COUNT; ++index) {
        previousHandlers[index] = std::signal(GUARDED_SIGNALS[index], undoThenEnd);
        if (previousHandlers[index] == SIG_IGN) std::signal(GUARDED_SIGNALS[index], SIG_IGN);
    }
}

// A new file beside `target` that did not exist before, registered for removal on
// a signal; -1 with errno when none can be made.
int createTemporary(const std::string& folder) {
    installGuards();
    unsigned seed = static_cast<unsigned>(std::time(nullptr)) ^ GetCurrentProcessId();
    for (int attempt = 0; attempt < TEMPORARY_NAME_TRIES; ++attempt) {
        seed = seed * 1103515245u + 12345u;
        const int length = std::snprintf(temporaryPath, sizeof temporaryPath, "%s.gorbel-%06x.tmp",
                                         folder.c_str(), (seed >> 8) & 0xFFFFFFu);
        if (length < 0 || static_cast<std::size_t>(length) >= sizeof temporaryPath) {
            errno = ENAMETOOLONG;
            return -1;
        }
        const int fd =
            _open(temporaryPath, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd >= 0) {
            temporaryPending = true;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

void removeTemporary() {
    const int savedErrno = errno;
    _unlink(temporaryPath);
    temporaryPending = false;
    errno = savedErrno;
}

int errnoOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return EACCES;
        case ERROR_DISK_FULL:
            return ENOSPC;
        default:
            return EIO;
    }
}

}  // namespace

// Windows files have no permission bits or owner to take from a model: the new
// file has the access that its folder gives, as any new file there.
Replacement replaceWhole(const std::string& target, const std::string& /*model*/, ByteParts parts) {
    const std::size_t cut = target.find_last_of("/\\:");
    const std::size_t leafStart = cut == std::string::npos ? 0 : cut + 1;
    if (leafStart == target.size()) {
        errno = ENOENT;
        return Replacement::File;
    }
    if (const int denied = writeDenied(target); denied != 0) {
        errno = denied;
        return Replacement::File;
    }
    const int fd = createTemporary(target.substr(0, leafStart));
    if (fd < 0) return errno == ENOENT ? Replacement::File : Replacement::Folder;
    bool written = true;
    for (const std::span<const std::uint8_t> part : parts) {
        written = written && writeAll(fd, part.data(), part.size());
    }
    written = written && _commit(fd) == 0;
    const int writeError = errno;
    const bool closed = _close(fd) == 0;
    if (!written || !closed) {
        if (!written) errno = writeError;
        removeTemporary();
        return Replacement::File;
    }
    if (MoveFileExA(temporaryPath, target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        errno = errnoOf(GetLastError());
        removeTemporary();
        return Replacement::File;
    }
    temporaryPending = false;
    return Replacement::Done;
}

// A file's read-only attribute is what refuses its writing on Windows.
int writeDenied(const std::string& name) {
    const DWORD attributes = GetFileAttributesA(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) return 0;
    return (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? EACCES : 0;
}

void guardOriginalBytes(std::FILE* stream, std::span<const std::uint8_t> bytes) {
    installGuards();
    originalData = bytes.data();
    originalSize = bytes.size();
    originalFd = _fileno(stream);
}

void releaseOriginalBytes() { originalFd = -1; }

bool putOriginalBytesBack() {
    const bool back = writeOriginalBytes();
    originalFd = -1;
    return back;
}
