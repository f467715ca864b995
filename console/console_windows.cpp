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
#include <conio.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/console.hpp"
#include "console/console_platform.hpp"
#include "console/key_decoder.hpp"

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

bool standardOutputIsTerminal() { return consoleBehind(STD_OUTPUT_HANDLE) != nullptr; }

bool standardInputIsTerminal() { return consoleBehind(STD_INPUT_HANDLE) != nullptr; }

void writeText(std::string_view text) {
    const HANDLE console = consoleBehind(STD_OUTPUT_HANDLE);
    if (console == nullptr) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        return;
    }
    writeToConsole(console, text);
}

void writeLastWords(std::string_view text) {
    std::fflush(stdout);
    text = text.substr(0, LAST_WORDS_SIZE);
    const HANDLE console = consoleBehind(STD_ERROR_HANDLE);
    if (console == nullptr) {
        std::fwrite(text.data(), 1, text.size(), stderr);
        return;
    }
    wchar_t wide[LAST_WORDS_SIZE];
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           wide, static_cast<int>(LAST_WORDS_SIZE));
    DWORD written = 0;
    if (length > 0) WriteConsoleW(console, wide, static_cast<DWORD>(length), &written, nullptr);
}

void writeErrorText(std::string_view text) {
    // What standard output holds comes first, as it was written.
    flushOutput();
    const HANDLE console = consoleBehind(STD_ERROR_HANDLE);
    if (console == nullptr) {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
        return;
    }
    writeToConsole(console, text);
}
