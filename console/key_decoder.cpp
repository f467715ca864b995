#include "console/key_decoder.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/text_format.hpp"

namespace {

constexpr int ESC = 0x1B;
constexpr int SKIPPED = -2;  // a sequence that is no key of a PC keyboard

// The keys that have an Alt code, row by row as on a PC keyboard; along a row
// the codes go up by one.
struct KeyRow {
    std::string_view characters;
    int firstCode;
};
constexpr std::array<KeyRow, 5> ALT_KEY_ROWS = {{
    {"1234567890-=", KEY_ALT_1},
    {"qwertyuiop[]", KEY_ALT_Q},
    {"asdfghjkl;'`", KEY_ALT_A},
    {"\\", 43},  // the backslash key, at the end of the middle row
    {"zxcvbnm,./", KEY_ALT_Z},
}};

// Code page 850, codes 0x80 to 0xFF; codes below 0x80 are ASCII.
constexpr std::array<char16_t, 128> CODE_PAGE_HIGH = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,  // B0
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,  // C8
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,  // D0
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,  // D8
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,  // E0
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,  // E8
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,  // F0
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,  // F8
};

bool isParameterByte(int byte) { return byte >= 0x20 && byte <= 0x3F; }
bool isFinalByte(int byte) { return byte >= 0x40 && byte <= 0x7E; }

// The key of a "CSI number ~" sequence, as (prefix, code), or SKIPPED.
std::pair<int, int> tildeKey(int number) {
    switch (number) {
        case 1:
        case 7:
            return {PREFIX_EXTENDED, KEY_HOME};
        case 4:
        case 8:
            return {PREFIX_EXTENDED, KEY_END};
        case 2:
            return {PREFIX_EXTENDED, KEY_INSERT};
        case 3:
            return {PREFIX_EXTENDED, KEY_DELETE};
        case 5:
            return {PREFIX_EXTENDED, KEY_PAGE_UP};
        case 6:
            return {PREFIX_EXTENDED, KEY_PAGE_DOWN};
        case 23:
            return {PREFIX_EXTENDED, KEY_F11};
        case 24:
            return {PREFIX_EXTENDED, KEY_F12};
        default:
            break;
    }
    if (number >= 11 && number <= 15) return {PREFIX_FUNCTION, KEY_F1 + number - 11};
    if (number >= 17 && number <= 21) return {PREFIX_FUNCTION, KEY_F1 + 5 + number - 17};
    return {SKIPPED, SKIPPED};
}

// The key of a sequence ending in a letter, as (prefix, code), or SKIPPED.
std::pair<int, int> letterKey(int final) {
    switch (final) {
        case 'A':
            return {PREFIX_EXTENDED, KEY_UP};
        case 'B':
            return {PREFIX_EXTENDED, KEY_DOWN};
        case 'C':
            return {PREFIX_EXTENDED, KEY_RIGHT};
        case 'D':
            return {PREFIX_EXTENDED, KEY_LEFT};
        case 'H':
            return {PREFIX_EXTENDED, KEY_HOME};
        case 'F':
            return {PREFIX_EXTENDED, KEY_END};
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
            return {PREFIX_FUNCTION, KEY_F1 + final - 'P'};
        default:
            return {SKIPPED, SKIPPED};
    }
}

// The leading decimal number of a parameter text ("15;2" gives 15), or 0.
int leadingNumber(const std::string& parameters) {
    int number = 0;
    for (const char digit : parameters) {
        if (digit < '0' || digit > '9' || number > 1000) break;
        number = number * 10 + (digit - '0');
    }
    return number;
}

}  // namespace

int KeyDecoder::nextKey(const ByteReader& readByte) {
    if (pendingCode_ >= 0) {
        const int code = pendingCode_;
        pendingCode_ = -1;
        return code;
    }
    for (;;) {
        const int first = take(readByte, -1);
        if (first < 0) return -1;
        const int key = decode(first, readByte);
        if (key != SKIPPED) return key;
    }
}

// Between keys a signal key is passed over, and the next key waited for; within a
// key it ends the key, as a pause would.
int KeyDecoder::take(const ByteReader& readByte, int timeoutMs) {
    if (pushedBack_ >= 0) {
        const int byte = pushedBack_;
        pushedBack_ = -1;
        return byte;
    }
    for (;;) {
        const int byte = readByte(timeoutMs);
        if (!raisedSignal(byte)) return byte;
        if (timeoutMs >= 0) return -1;
    }
}

void KeyDecoder::dropKeys(ByteSet dropped, const BytePasser& pass) const {
    if (pendingCode_ >= 0 || pushedBack_ >= 0) return;
    std::fill(dropped.begin() + 0x80, dropped.end(), false);
    for (const int kept : {0, ESC, signalKeys_.interrupt, signalKeys_.quit, signalKeys_.suspend}) {
        if (kept >= 0 && kept < 256) dropped[static_cast<std::size_t>(kept)] = false;
    }
    pass(dropped);
}

bool KeyDecoder::raisedSignal(int byte) const {
    if (byte < 0 || !raiseSignal_) return false;
    if (byte == signalKeys_.interrupt) {
        raiseSignal_(SignalKey::Interrupt);
    } else if (byte == signalKeys_.quit) {
        raiseSignal_(SignalKey::Quit);
    } else if (byte == signalKeys_.suspend) {
        raiseSignal_(SignalKey::Suspend);
    } else {
        return false;
    }
    return true;
}

int KeyDecoder::beginTwoCodeKey(int prefix, int code) {
    if (prefix == SKIPPED) return SKIPPED;
    pendingCode_ = code;
    return prefix;
}

// A broken sequence: the byte that broke it belongs to the next key.
int KeyDecoder::keepByte(int byte) {
    if (byte >= 0) pushedBack_ = byte;
    return SKIPPED;
}

int KeyDecoder::decode(int first, const ByteReader& readByte) {
    if (first == ESC) return decodeEscape(readByte);
    if (consoleCharacter_) return decodeConsoleCode(first, readByte);
    if (first >= 0x80) return decodeUtf8(first, readByte);
    return first;
}

// A console gives both codes of a key at once, so a prefix is one only when its
// second code is there already: 0 or 224 alone is a character (224 is Ó in code
// page 850).
int KeyDecoder::decodeConsoleCode(int first, const ByteReader& readByte) {
    if (first == PREFIX_FUNCTION || first == PREFIX_EXTENDED) {
        const int second = take(readByte, 0);
        if (second >= 0) return beginTwoCodeKey(first, second);
    }
    return first >= 0x80 ? consoleCharacter_(first) : first;
}

int KeyDecoder::decodeEscape(const ByteReader& readByte) {
    const int next = take(readByte, ESCAPE_TIMEOUT_MS);
    if (next < 0) return KEY_ESCAPE;
    if (next == '[' || next == 'O') return decodeSequence(static_cast<char>(next), readByte);
    const int altCode = altKeyCode(next);
    if (altCode >= 0) return beginTwoCodeKey(PREFIX_FUNCTION, altCode);
    // Escape typed twice, or before a key that has no Alt code.
    pushedBack_ = next;
    return KEY_ESCAPE;
}

int KeyDecoder::decodeSequence(char kind, const ByteReader& readByte) {
    int byte = take(readByte, ESCAPE_TIMEOUT_MS);
    // Nothing after ESC [ or ESC O: Alt and that key.
    if (byte < 0) return beginTwoCodeKey(PREFIX_FUNCTION, altKeyCode(kind));
    if (kind == '[' && byte == '[') {
        // The Linux console's F1-F5: ESC [ [ A to ESC [ [ E.
        const int letter = take(readByte, ESCAPE_TIMEOUT_MS);
        if (letter >= 'A' && letter <= 'E') {
            return beginTwoCodeKey(PREFIX_FUNCTION, KEY_F1 + letter - 'A');
        }
        return isFinalByte(letter) ? SKIPPED : keepByte(letter);
    }
    std::string parameters;
    while (isParameterByte(byte)) {
        if (parameters.size() < 32) parameters.push_back(static_cast<char>(byte));
        byte = take(readByte, ESCAPE_TIMEOUT_MS);
    }
    if (!isFinalByte(byte)) return keepByte(byte);
    const auto [prefix, code] =
        (kind == '[' && byte == '~') ? tildeKey(leadingNumber(parameters)) : letterKey(byte);
    return beginTwoCodeKey(prefix, code);
}

int KeyDecoder::decodeUtf8(int first, const ByteReader& readByte) {
    const std::size_t length = utf8LeadLength(static_cast<std::uint8_t>(first));
    if (length == 0) return unicodeToCodePage(static_cast<char32_t>(first));
    std::string bytes(1, static_cast<char>(first));
    while (bytes.size() < length) {
        const int byte = take(readByte, ESCAPE_TIMEOUT_MS);
        if (byte < 0x80 || byte > 0xBF) {
            // Not UTF-8 after all: read the lead byte as Latin-1 and keep the other.
            if (byte >= 0) pushedBack_ = byte;
            return unicodeToCodePage(static_cast<char32_t>(first));
        }
        bytes.push_back(static_cast<char>(byte));
    }
    // An overlong form (E0 80 B1 for '1'), a surrogate or a code past U+10FFFF
    // is no character: never a key that a shorter form would give.
    if (utf8Length(bytes) != length) return '?';
    char32_t character = static_cast<char32_t>(first) & (0x7Fu >> length);
    for (std::size_t at = 1; at < length; ++at) {
        character = (character << 6) | (static_cast<std::uint8_t>(bytes[at]) & 0x3Fu);
    }
    return unicodeToCodePage(character);
}

int altKeyCode(int character) {
    const int key = character >= 'A' && character <= 'Z' ? character - 'A' + 'a' : character;
    for (const KeyRow& row : ALT_KEY_ROWS) {
        const std::size_t at = row.characters.find(static_cast<char>(key));
        if (key >= 0 && key < 0x80 && at != std::string_view::npos) {
            return row.firstCode + static_cast<int>(at);
        }
    }
    return -1;
}

int unicodeToCodePage(char32_t character) {
    if (character < 0x80) return static_cast<int>(character);
    for (std::size_t index = 0; index < CODE_PAGE_HIGH.size(); ++index) {
        if (CODE_PAGE_HIGH[index] == character) return static_cast<int>(0x80 + index);
    }
    return '?';
}

char32_t codePageToUnicode(int code) {
    if (code < 0 || code > 0xFF) return U'?';
    if (code < 0x80) return static_cast<char32_t>(code);
    return CODE_PAGE_HIGH[static_cast<std::size_t>(code - 0x80)];
}

std::string utf8Encode(char32_t character) {
    std::string bytes;
    const auto put = [&bytes](std::uint32_t value) { bytes.push_back(static_cast<char>(value)); };
    const std::uint32_t value = character;
    if (value < 0x80) {
        put(value);
    } else if (value < 0x800) {
        put(0xC0 | (value >> 6));
        put(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
        put(0xE0 | (value >> 12));
        put(0x80 | ((value >> 6) & 0x3F));
        put(0x80 | (value & 0x3F));
    } else {
        put(0xF0 | (value >> 18));
        put(0x80 | ((value >> 12) & 0x3F));
        put(0x80 | ((value >> 6) & 0x3F));
        put(0x80 | (value & 0x3F));
    }
    return bytes;
}
