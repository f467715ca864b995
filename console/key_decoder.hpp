// Turns the bytes a terminal sends for each key into the key codes of a PC
// keyboard, as a DOS console reports them.
//
// Bytes read                                   Key codes returned
//   a byte 1-127 other than ESC                  that byte (Enter is 13)
//   ESC alone (nothing follows within 100 ms)    27
//   ESC then any other byte (Alt+key)            27, then that byte's own key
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
#pragma once

#include <functional>
#include <string>

// Reads one byte, waiting at most `timeoutMs` milliseconds (-1: as long as it
// takes). Returns the byte 0-255, or -1 on timeout or at end of input.
using ByteReader = std::function<int(int timeoutMs)>;

inline constexpr int ESCAPE_TIMEOUT_MS = 100;

class KeyDecoder {
  public:
    // The next key code, reading bytes as needed; -1 when the bytes end. A key
    // of two codes gives its first one and keeps the second for the next call.
    int nextKey(const ByteReader& readByte);

    // True when the next call returns a kept second code without reading.
    bool hasPendingCode() const { return pendingCode_ >= 0; }

  private:
    int take(const ByteReader& readByte, int timeoutMs);
    int decode(int first, const ByteReader& readByte);
    int decodeEscape(const ByteReader& readByte);
    int decodeSequence(char kind, const ByteReader& readByte);
    int decodeUtf8(int first, const ByteReader& readByte);
    int pair(int prefix, int code);

    int pendingCode_ = -1;
    int pushedBack_ = -1;
};

// The code page 850 code of a Unicode character, or '?' (63) when it has none.
int unicodeToCodePage(char32_t character);

// The Unicode character of a code page 850 code 0-255 ('?' for any other value).
char32_t codePageToUnicode(int code);

// The UTF-8 bytes of a Unicode character.
std::string utf8Encode(char32_t character);
