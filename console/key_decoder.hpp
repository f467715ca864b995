// Turns the bytes a terminal sends for each key into the key codes of a PC
// keyboard, as a DOS console reports them.
//
// Bytes read                                   Key codes returned
//   a byte 1-127 other than ESC                  that byte (Enter is 13)
//   ESC alone (nothing follows within 1 s)       27
//   ESC then a letter or digit (Alt+key)         0 then the key's scan code (see altKeyCode)
//   ESC then `-` = ] ; ' ` \ , . /               0 then the key's scan code (see altKeyCode)
//   ESC [ or ESC O, then nothing within 1 s      0 then 26 / 24 (Alt+[, Alt+Shift+O)
//   ESC then any other byte                      27, then that byte's own key
//   ESC [ A / B / C / D, ESC O A-D               224 then 72 / 80 / 77 / 75 (Up Down Right Left)
//   ESC [ H, ESC O H, ESC [ 1 ~, ESC [ 7 ~       224 71 (Home)
//   ESC [ F, ESC O F, ESC [ 4 ~, ESC [ 8 ~       224 79 (End)
//   ESC [ 2 ~ / 3 ~ / 5 ~ / 6 ~                  224 then 82 / 83 / 73 / 81 (Ins Del PgUp PgDn)
//   ESC O P-S, ESC [ P-S, ESC [ 11-14 ~          0 then 59-62 (F1-F4)
//   ESC [ [ A-E (Linux console)                  0 then 59-63 (F1-F5)
//   ESC [ 15 ~, 17-21 ~                          0 then 63, 64-68 (F5, F6-F10)
//   ESC [ 23 ~ / 24 ~                            224 then 133 / 134 (F11 F12)
//   a UTF-8 character                            its code in code page 850, '?' when it has none
//   a byte 0x80-0xFF outside UTF-8               that byte read as Latin-1, then as above
// Modifiers (ESC [ 1 ; 5 A and the like) are ignored. Any other sequence is read
// through to its final byte and skipped, so it never shows up as stray keys.
// A signal key (the terminal's intr, quit or susp byte, once set with
// setSignalKeys) is no key: wherever it comes, also inside a sequence, it raises
// its signal; a key that it cuts short ends there, as if its bytes had stopped.
// Every byte after the first of a key may come up to 1 s late (a slow link, a
// loaded machine) and still belongs to that key.
//
// A decoder made for the codes of a PC console (Windows' _getch) reads the same
// sequences, with two differences:
//   0 or 224, then a code that is already there    that two-code key, as it is
//   a code 0x80-0xFF (or 0 or 224 alone)           a character of the console's
//                                                  code page, given to the decoder's
//                                                  conversion to code page 850
#pragma once

#include <array>
#include <functional>
#include <string>
#include <utility>

// The first code of a key without a character: 0 for the function keys and the
// Alt keys, 224 for the keys of the cursor block.
inline constexpr int PREFIX_FUNCTION = 0;
inline constexpr int PREFIX_EXTENDED = 224;

// The second codes, the PC keyboard's own.
inline constexpr int KEY_F1 = 59;  // F2 to F10 follow: 60 to 68
inline constexpr int KEY_HOME = 71;
inline constexpr int KEY_UP = 72;
inline constexpr int KEY_PAGE_UP = 73;
inline constexpr int KEY_LEFT = 75;
inline constexpr int KEY_RIGHT = 77;
inline constexpr int KEY_END = 79;
inline constexpr int KEY_DOWN = 80;
inline constexpr int KEY_PAGE_DOWN = 81;
inline constexpr int KEY_INSERT = 82;
inline constexpr int KEY_DELETE = 83;
inline constexpr int KEY_F11 = 133;
inline constexpr int KEY_F12 = 134;
inline constexpr int KEY_ALT_Q = 16;   // Alt+W to Alt+P follow along the top letter row
inline constexpr int KEY_ALT_A = 30;   // Alt+S to Alt+L follow along the middle row
inline constexpr int KEY_ALT_Z = 44;   // Alt+X to Alt+M follow along the bottom row
inline constexpr int KEY_ALT_1 = 120;  // Alt+2 to Alt+9 follow, then Alt+0 (129)
inline constexpr int KEY_ALT_0 = 129;

inline constexpr int KEY_ESCAPE = 27;

// How long the rest of a key's bytes may take: terminals and ncurses wait about
// a second before they take an Escape for a key of its own.
inline constexpr int ESCAPE_TIMEOUT_MS = 1000;

// Reads one byte, waiting at most `timeoutMs` milliseconds (-1: as long as it
// takes). Returns the byte 0-255, or -1 on timeout or at end of input.
using ByteReader = std::function<int(int timeoutMs)>;

// A set of byte values, by value.
using ByteSet = std::array<bool, 256>;

// Passes over the bytes that the reader has at hand, from the next one on, for as
// long as `passed` holds them, without waiting for more; the reader's next byte is
// then the first that `passed` does not hold.
using BytePasser = std::function<void(const ByteSet& passed)>;

// Returns the scan code that a PC keyboard gives as the second code of Alt and the key
// whose character is `character` (a letter of either case, a digit or one of
// - = [ ] ; ' ` \ , . /), or -1 for any other character.
int altKeyCode(int character);

// Gives the code page 850 code of a character code 0x80-0xFF of a console's own
// code page.
using CharacterConversion = std::function<int(int code)>;

// The keys that a terminal turns into signals, read by the program itself: its
// interrupt (Ctrl-C), quit (Ctrl-\) and suspend (Ctrl-Z) bytes, -1 for one that
// is off.
struct SignalKeys {
    int interrupt = -1;
    int quit = -1;
    int suspend = -1;
};

enum class SignalKey { Interrupt, Quit, Suspend };

// Does what the terminal does on a signal key: drops the bytes typed after it
// that are not read yet, then raises its signal. Returns when the program goes
// on (after fg, or when the signal is ignored).
using SignalRaiser = std::function<void(SignalKey key)>;

class KeyDecoder {
  public:
    // A decoder of a terminal's bytes, characters in UTF-8.
    KeyDecoder() = default;
    // A decoder of a PC console's codes, characters converted by `conversion`.
    explicit KeyDecoder(CharacterConversion conversion)
        : consoleCharacter_(std::move(conversion)) {}

    // Returns the next key code, reading bytes as needed; -1 when the bytes end. A key
    // of two codes gives its first one and keeps the second for the next call.
    int nextKey(const ByteReader& readByte);

    // True when the next call returns a kept second code without reading.
    bool hasPendingCode() const { return pendingCode_ >= 0; }

    // Passes over, through `pass`, the keys of one byte whose bytes `dropped` holds,
    // all that the reader has at hand, as if each had been read and thrown away;
    // only when the decoder keeps nothing of an earlier read. Escape, NUL, bytes
    // 0x80-0xFF and signal keys are never passed over, whatever `dropped` says.
    void dropKeys(ByteSet dropped, const BytePasser& pass) const;

    // Makes the bytes of `keys` signal keys, each read calling `raise` in place of
    // giving a key; no signal key is set at first.
    void setSignalKeys(const SignalKeys& keys, SignalRaiser raise) {
        signalKeys_ = keys;
        raiseSignal_ = std::move(raise);
    }

  private:
    int take(const ByteReader& readByte, int timeoutMs);
    bool raisedSignal(int byte) const;
    int decode(int first, const ByteReader& readByte);
    int decodeEscape(const ByteReader& readByte);
    int decodeSequence(char kind, const ByteReader& readByte);
    int decodeUtf8(int first, const ByteReader& readByte);
    int decodeConsoleCode(int first, const ByteReader& readByte);
    int keepByte(int byte);
    int beginTwoCodeKey(int prefix, int code);

    CharacterConversion consoleCharacter_;  // empty for a terminal's bytes
    SignalKeys signalKeys_;
    SignalRaiser raiseSignal_;
    int pendingCode_ = -1;
    int pushedBack_ = -1;
};

// Returns the code page 850 code of a Unicode character, or '?' (63) when it
// has none.
int unicodeToCodePage(char32_t character);

// Returns the Unicode character of a code page 850 code 0-255 ('?' for any
// other value).
char32_t codePageToUnicode(int code);

// Returns the UTF-8 bytes of a Unicode character.
std::string utf8Encode(char32_t character);
