// The key decoder fed any byte stream: it ends, gives codes 0-255 with a second
// code only after 0 or 224 and only one that a PC keyboard has, reads every byte,
// loses no ASCII byte, never makes a digit out of Escape and a digit (Alt+3 is no
// menu choice) nor out of an overlong UTF-8 form, and passes UTF-8 text through.
// With the terminal's signal keys set, each of their bytes raises its signal once
// wherever it comes, and never comes out as a key.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "console/key_decoder.hpp"
#include "fuzz_check.hpp"

namespace {

// The length of the UTF-8 sequence that `lead` begins, or 0 when no sequence
// begins with it.
std::size_t sequenceLength(std::uint8_t lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xC2) return 0;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    if (lead < 0xF5) return 4;
    return 0;
}

// True when a PC keyboard gives `code` as the second code after `prefix`.
bool isPcSecondCode(int prefix, int code) {
    constexpr std::array<int, 12> cursorBlock = {KEY_HOME,   KEY_UP,     KEY_PAGE_UP, KEY_LEFT,
                                                 KEY_RIGHT,  KEY_END,    KEY_DOWN,    KEY_PAGE_DOWN,
                                                 KEY_INSERT, KEY_DELETE, KEY_F11,     KEY_F12};
    if (prefix == PREFIX_EXTENDED) {
        return std::find(cursorBlock.begin(), cursorBlock.end(), code) != cursorBlock.end();
    }
    const bool functionKey = code >= KEY_F1 && code <= KEY_F1 + 9;
    const bool altKey = (code >= KEY_ALT_Q && code <= KEY_ALT_Q + 11) ||
                        (code >= KEY_ALT_A && code <= KEY_ALT_Z + 9) ||
                        (code >= KEY_ALT_1 && code <= KEY_ALT_0 + 2);
    return prefix == PREFIX_FUNCTION && (functionKey || (altKey && code != KEY_ALT_A + 12));
}

// Every key code of `data`, until the bytes end; the first codes of keys (those
// that are not a second code) go to `firstCodes` as well.
std::vector<int> decodeAll(const std::uint8_t* data, std::size_t size, std::vector<int>& firstCodes,
                           KeyDecoder& decoder) {
    std::size_t next = 0;
    std::size_t reads = 0;
    std::size_t readsPastEnd = 0;  // at a terminal, each is a wait for a timeout
    const ByteReader reader = [&](int /*timeoutMs*/) {
        ++reads;
        if (next < size) return static_cast<int>(data[next++]);
        ++readsPastEnd;
        return -1;
    };
    std::vector<int> keys;
    for (;;) {
        // Each key takes at least one byte, and announces at most one second code.
        requireProperty(keys.size() <= 2 * size, "the decoding ends");
        const bool pending = decoder.hasPendingCode();
        const std::size_t readsBefore = reads;
        const std::size_t pastEndBefore = readsPastEnd;
        const int key = decoder.nextKey(reader);
        requireProperty(key >= -1 && key <= 255, "codes are -1 to 255");
        requireProperty(readsPastEnd - pastEndBefore <= 2,
                        "a key waits at most twice for bytes that do not come");
        if (pending) {
            requireProperty(key >= 0 && reads == readsBefore,
                            "a second code comes at once, without a read");
            requireProperty(isPcSecondCode(keys.back(), key),
                            "a second code is one that a PC keyboard gives");
        } else if (key >= 0) {
            firstCodes.push_back(key);
        }
        if (decoder.hasPendingCode()) {
            requireProperty(!pending && (key == 0 || key == 224),
                            "only 0 or 224 announce a second code");
        }
        if (key < 0) {
            requireProperty(next == size && !decoder.hasPendingCode(),
                            "the end comes when every byte is read");
            requireProperty(decoder.nextKey(reader) == -1, "after the end there is no key");
            return keys;
        }
        keys.push_back(key);
    }
}

// The characters of strict UTF-8 text, or none when the bytes are not such text.
std::optional<std::vector<char32_t>> strictUtf8(const std::uint8_t* data, std::size_t size) {
    std::vector<char32_t> characters;
    for (std::size_t at = 0; at < size;) {
        const std::uint8_t lead = data[at];
        const std::size_t length = sequenceLength(lead);
        if (length == 0 || at + length > size) return std::nullopt;
        char32_t character = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t index = 1; index < length; ++index) {
            if ((data[at + index] & 0xC0) != 0x80) return std::nullopt;
            character = (character << 6) | (data[at + index] & 0x3F);
        }
        const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (character < smallest[length] || character > 0x10FFFF ||
            (character >= 0xD800 && character <= 0xDFFF)) {
            return std::nullopt;
        }
        characters.push_back(character);
        at += length;
    }
    return characters;
}

// The usual signal keys: Ctrl-C, Ctrl-\ and Ctrl-Z.
constexpr SignalKeys SIGNAL_KEYS{0x03, 0x1C, 0x1A};

bool isSignalKey(int byte) {
    return byte == SIGNAL_KEYS.interrupt || byte == SIGNAL_KEYS.quit || byte == SIGNAL_KEYS.suspend;
}

void checkSignalKeys(const std::uint8_t* data, std::size_t size) {
    std::size_t raised = 0;
    KeyDecoder decoder;
    decoder.setSignalKeys(SIGNAL_KEYS, [&raised](SignalKey) { ++raised; });
    std::vector<int> firstCodes;
    decodeAll(data, size, firstCodes, decoder);
    requireProperty(
        static_cast<std::size_t>(std::count_if(data, data + size, isSignalKey)) == raised,
        "each signal key raises its signal once");
    requireProperty(std::none_of(firstCodes.begin(), firstCodes.end(), isSignalKey),
                    "a signal key is never a key");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<int> firstCodes;
    KeyDecoder decoder;
    const std::vector<int> keys = decodeAll(data, size, firstCodes, decoder);
    checkSignalKeys(data, size);

    // Alt+N arrives as ESC N, and an overlong UTF-8 form is no character: a digit
    // key comes only from a digit typed on its own.
    std::size_t digitsTypedAlone = 0;
    for (std::size_t at = 0; at < size; ++at) {
        const bool digit = data[at] >= '0' && data[at] <= '9';
        digitsTypedAlone += digit && (at == 0 || data[at - 1] != 0x1B) ? 1 : 0;
    }
    const auto digitKeys = static_cast<std::size_t>(std::count_if(
        firstCodes.begin(), firstCodes.end(), [](int key) { return key >= '0' && key <= '9'; }));
    requireProperty(digitKeys <= digitsTypedAlone,
                    "a digit key comes only from a digit byte, not after Escape");

    bool hasEscape = false;
    std::size_t asciiBytes = 0;
    for (std::size_t at = 0; at < size; ++at) {
        hasEscape = hasEscape || data[at] == 0x1B;
        asciiBytes += data[at] < 0x80 ? 1 : 0;
    }
    if (!hasEscape) {
        // An ASCII byte never continues a UTF-8 character: it is a key of its own,
        // also right after a lead byte that it cuts short.
        std::size_t asciiKeys = 0;
        for (const int key : keys) asciiKeys += key < 0x80 ? 1 : 0;
        requireProperty(asciiKeys >= asciiBytes, "without Escape no ASCII byte is lost");
        if (const auto characters = strictUtf8(data, size)) {
            std::vector<int> expected;
            for (const char32_t character : *characters) {
                expected.push_back(unicodeToCodePage(character));
            }
            requireProperty(keys == expected,
                            "text without Escape gives one key per character, its code page code");
        }
    }
    return 0;
}
