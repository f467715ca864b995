// The decoding of terminal bytes into PC key codes, fed from byte strings.
#include "console/key_decoder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A byte source over `bytes`; once they run out, every read times out. The
// decoder's timeouts are recorded so that a test can tell a wait from a block.
struct FakeKeyboard {
    std::string bytes;
    std::size_t next = 0;

    int read(int /*timeoutMs*/) {
        if (next >= bytes.size()) return -1;
        return static_cast<unsigned char>(bytes[next++]);
    }
};

// Every key code that `bytes` decode into, until the bytes end.
std::vector<int> keysOf(const std::string& bytes) {
    FakeKeyboard keyboard{bytes};
    const ByteReader reader = [&keyboard](int timeoutMs) { return keyboard.read(timeoutMs); };
    KeyDecoder decoder;
    std::vector<int> keys;
    for (int key = decoder.nextKey(reader); key != -1; key = decoder.nextKey(reader)) {
        keys.push_back(key);
    }
    return keys;
}

using Keys = std::vector<int>;

struct KeyCase {
    const char* bytes;
    Keys keys;
};

}  // namespace

TEST(KeyDecoder, SequencesGiveThePcKeyCodes) {
    const std::vector<KeyCase> cases = {
        {"a", {'a'}},
        {"\r", {13}},
        {"\x1b", {27}},
        {"\x1b\x1b", {27, 27}},
        {"\x1bx", {27, 'x'}},
        {"\x1b[A", {224, 72}},
        {"\x1b[B", {224, 80}},
        {"\x1b[C", {224, 77}},
        {"\x1b[D", {224, 75}},
        {"\x1bOA", {224, 72}},
        {"\x1bOD", {224, 75}},
        {"\x1b[1;5A", {224, 72}},
        {"\x1b[H", {224, 71}},
        {"\x1bOH", {224, 71}},
        {"\x1b[1~", {224, 71}},
        {"\x1b[7~", {224, 71}},
        {"\x1b[F", {224, 79}},
        {"\x1bOF", {224, 79}},
        {"\x1b[4~", {224, 79}},
        {"\x1b[8~", {224, 79}},
        {"\x1b[2~", {224, 82}},
        {"\x1b[3~", {224, 83}},
        {"\x1b[3;2~", {224, 83}},
        {"\x1b[5~", {224, 73}},
        {"\x1b[6~", {224, 81}},
        {"\x1bOP", {0, 59}},
        {"\x1bOS", {0, 62}},
        {"\x1b[1;2P", {0, 59}},
        {"\x1b[11~", {0, 59}},
        {"\x1b[[A", {0, 59}},
        {"\x1b[[E", {0, 63}},
        {"\x1b[15~", {0, 63}},
        {"\x1b[17~", {0, 64}},
        {"\x1b[21~", {0, 68}},
        {"\x1b[23~", {224, 133}},
        {"\x1b[24~", {224, 134}},
    };
    for (const KeyCase& key : cases) {
        EXPECT_EQ(keysOf(key.bytes), key.keys) << testing::PrintToString(std::string(key.bytes));
    }
}

TEST(KeyDecoder, UnknownSequencesAreSkippedWhole) {
    const std::vector<KeyCase> cases = {
        {"\x1b[99~x", {'x'}},    // no such key
        {"\x1b[Zx", {'x'}},      // Shift+Tab: no PC code of its own
        {"\x1b[200~y", {'y'}},   // the start of a bracketed paste
        {"\x1b[?1;2cz", {'z'}},  // a terminal's answer to a query
        {"\x1bOxq", {'q'}},      // keypad key in application mode
        {"\x1b[[Zw", {'w'}},
        {"\x1b[12\x07", {7}},  // a broken sequence keeps the byte that broke it
    };
    for (const KeyCase& key : cases) {
        EXPECT_EQ(keysOf(key.bytes), key.keys) << testing::PrintToString(std::string(key.bytes));
    }
}

TEST(KeyDecoder, CharactersGiveTheirCodePage850Code) {
    const std::vector<KeyCase> cases = {
        {"\xc3\xa9", {0x82}},         // é
        {"\xc3\xa0", {0x85}},         // à
        {"\xc3\xaa", {0x88}},         // ê
        {"\xc3\x87", {0x80}},         // Ç
        {"\xc2\xa0", {0xFF}},         // no-break space
        {"\xe2\x96\x88", {0xDB}},     // full block
        {"\xe2\x82\xac", {'?'}},      // the euro sign: not in the code page
        {"\xf0\x9f\x98\x80", {'?'}},  // an emoji is one key
        {"\xe9t", {0x82, 't'}},       // Latin-1 é from a terminal that does not speak UTF-8
        {"\xc3x", {0xC7, 'x'}},       // a broken sequence: lead byte read as Latin-1 (Ã)
        {"\x80", {'?'}},              // a stray continuation byte: a Latin-1 control, no key
    };
    for (const KeyCase& key : cases) {
        EXPECT_EQ(keysOf(key.bytes), key.keys) << testing::PrintToString(std::string(key.bytes));
    }
}

TEST(KeyDecoder, SecondCodeIsKeptForTheNextCallWithoutReading) {
    FakeKeyboard keyboard{"\x1b[A"};
    int reads = 0;
    const ByteReader reader = [&](int timeoutMs) {
        ++reads;
        return keyboard.read(timeoutMs);
    };
    KeyDecoder decoder;
    EXPECT_EQ(decoder.nextKey(reader), 224);
    EXPECT_TRUE(decoder.hasPendingCode());
    const int readsForTheKey = reads;
    EXPECT_EQ(decoder.nextKey(reader), 72);
    EXPECT_EQ(reads, readsForTheKey);
    EXPECT_FALSE(decoder.hasPendingCode());
}

TEST(KeyDecoder, OnlyTheFirstByteOfAKeyWaitsWithoutLimit) {
    std::vector<int> timeouts;
    FakeKeyboard keyboard{"\x1b[15~\xc3\xa9"};
    const ByteReader reader = [&](int timeoutMs) {
        timeouts.push_back(timeoutMs);
        return keyboard.read(timeoutMs);
    };
    KeyDecoder decoder;
    decoder.nextKey(reader);
    decoder.nextKey(reader);
    decoder.nextKey(reader);
    const std::vector<int> expected = {
        -1, ESCAPE_TIMEOUT_MS, ESCAPE_TIMEOUT_MS, ESCAPE_TIMEOUT_MS, ESCAPE_TIMEOUT_MS,
        -1, ESCAPE_TIMEOUT_MS};
    EXPECT_EQ(timeouts, expected);
}

TEST(KeyDecoder, CodePageRoundTrip) {
    for (int code = 0; code < 256; ++code) {
        EXPECT_EQ(unicodeToCodePage(codePageToUnicode(code)), code) << code;
    }
    EXPECT_EQ(utf8Encode(codePageToUnicode(0x82)), "\xc3\xa9");
    EXPECT_EQ(utf8Encode(codePageToUnicode(0xDB)), "\xe2\x96\x88");
    EXPECT_EQ(utf8Encode(U'\U0001F600'), "\xf0\x9f\x98\x80");
    EXPECT_EQ(codePageToUnicode(-1), U'?');
    EXPECT_EQ(codePageToUnicode(256), U'?');
}
