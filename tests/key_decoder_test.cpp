// The decoding of terminal bytes into PC key codes, fed from byte strings.
#include "console/key_decoder.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A byte source over `bytes`; once they run out, every read times out. The
// decoder's timeouts are recorded so that a test can tell a wait from a block.
struct FakeKeyboard {
    std::string bytes;
    std::size_t next = 0;
    std::vector<int> timeouts = {};  // of every read, in order

    int read(int timeoutMs) {
        timeouts.push_back(timeoutMs);
        if (next >= bytes.size()) return -1;
        return static_cast<unsigned char>(bytes[next++]);
    }

    ByteReader reader() {
        return [this](int timeoutMs) { return read(timeoutMs); };
    }
};

// Every key code that a decoder makes of what `reader` gives, until a read at the
// start of a key times out.
std::vector<int> keysFrom(const ByteReader& reader) {
    KeyDecoder decoder;
    std::vector<int> keys;
    for (int key = decoder.nextKey(reader); key != -1; key = decoder.nextKey(reader)) {
        keys.push_back(key);
    }
    return keys;
}

// Every key code that `bytes` decode into, until the bytes end.
std::vector<int> keysOf(const std::string& bytes) {
    FakeKeyboard keyboard{bytes};
    return keysFrom(keyboard.reader());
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
        {"\x1b", {KEY_ESCAPE}},
        {"\x1b\x1b", {KEY_ESCAPE, KEY_ESCAPE}},
        {"\x1b[A", {PREFIX_EXTENDED, KEY_UP}},
        {"\x1b[B", {PREFIX_EXTENDED, KEY_DOWN}},
        {"\x1b[C", {PREFIX_EXTENDED, KEY_RIGHT}},
        {"\x1b[D", {PREFIX_EXTENDED, KEY_LEFT}},
        {"\x1bOA", {PREFIX_EXTENDED, KEY_UP}},
        {"\x1bOD", {PREFIX_EXTENDED, KEY_LEFT}},
        {"\x1b[1;5A", {PREFIX_EXTENDED, KEY_UP}},
        {"\x1b[H", {PREFIX_EXTENDED, KEY_HOME}},
        {"\x1bOH", {PREFIX_EXTENDED, KEY_HOME}},
        {"\x1b[1~", {PREFIX_EXTENDED, KEY_HOME}},
        {"\x1b[7~", {PREFIX_EXTENDED, KEY_HOME}},
        {"\x1b[F", {PREFIX_EXTENDED, KEY_END}},
        {"\x1bOF", {PREFIX_EXTENDED, KEY_END}},
        {"\x1b[4~", {PREFIX_EXTENDED, KEY_END}},
        {"\x1b[8~", {PREFIX_EXTENDED, KEY_END}},
        {"\x1b[2~", {PREFIX_EXTENDED, KEY_INSERT}},
        {"\x1b[3~", {PREFIX_EXTENDED, KEY_DELETE}},
        {"\x1b[3;2~", {PREFIX_EXTENDED, KEY_DELETE}},
        {"\x1b[5~", {PREFIX_EXTENDED, KEY_PAGE_UP}},
        {"\x1b[6~", {PREFIX_EXTENDED, KEY_PAGE_DOWN}},
        {"\x1bOP", {PREFIX_FUNCTION, KEY_F1}},
        {"\x1bOS", {PREFIX_FUNCTION, KEY_F1 + 3}},
        {"\x1b[1;2P", {PREFIX_FUNCTION, KEY_F1}},
        {"\x1b[11~", {PREFIX_FUNCTION, KEY_F1}},
        {"\x1b[[A", {PREFIX_FUNCTION, KEY_F1}},
        {"\x1b[[E", {PREFIX_FUNCTION, KEY_F1 + 4}},
        {"\x1b[15~", {PREFIX_FUNCTION, KEY_F1 + 4}},
        {"\x1b[17~", {PREFIX_FUNCTION, KEY_F1 + 5}},
        {"\x1b[21~", {PREFIX_FUNCTION, KEY_F1 + 9}},
        {"\x1b[23~", {PREFIX_EXTENDED, KEY_F11}},
        {"\x1b[24~", {PREFIX_EXTENDED, KEY_F12}},
    };
    for (const KeyCase& key : cases) {
        EXPECT_EQ(keysOf(key.bytes), key.keys) << testing::PrintToString(std::string(key.bytes));
    }
}

// A terminal sends Alt and a key as Escape then the key's character: it gives the
// PC's two codes, so that Alt+3 is never choice 3.
TEST(KeyDecoder, EscapeThenACharacterIsTheAltKey) {
    const std::vector<KeyCase> cases = {
        {"\x1b"
         "1",
         {PREFIX_FUNCTION, KEY_ALT_1}},
        {"\x1b"
         "3",
         {PREFIX_FUNCTION, 122}},
        {"\x1b"
         "9",
         {PREFIX_FUNCTION, 128}},
        {"\x1b"
         "0",
         {PREFIX_FUNCTION, KEY_ALT_0}},
        {"\x1bq", {PREFIX_FUNCTION, KEY_ALT_Q}},
        {"\x1bp", {PREFIX_FUNCTION, 25}},
        {"\x1b"
         "a",
         {PREFIX_FUNCTION, KEY_ALT_A}},
        {"\x1bl", {PREFIX_FUNCTION, 38}},
        {"\x1bz", {PREFIX_FUNCTION, KEY_ALT_Z}},
        {"\x1bm", {PREFIX_FUNCTION, 50}},
        {"\x1bX", {PREFIX_FUNCTION, 45}},  // either letter case
        {"\x1bY", {PREFIX_FUNCTION, 21}},
        {"\x1b-", {PREFIX_FUNCTION, 130}},
        {"\x1b=", {PREFIX_FUNCTION, 131}},
        {"\x1b]", {PREFIX_FUNCTION, 27}},
        {"\x1b;", {PREFIX_FUNCTION, 39}},
        {"\x1b\\", {PREFIX_FUNCTION, 43}},
        {"\x1b/", {PREFIX_FUNCTION, 53}},
        // ESC [ and ESC O begin sequences; alone they are Alt+[ and Alt+Shift+O.
        {"\x1b[", {PREFIX_FUNCTION, 26}},
        {"\x1bO", {PREFIX_FUNCTION, 24}},
        {"\x1bo", {PREFIX_FUNCTION, 24}},
        // No Alt code: Escape, then the key.
        {"\x1b!", {KEY_ESCAPE, '!'}},
        {"\x1b\r", {KEY_ESCAPE, 13}},
        {"\x1b\x7f", {KEY_ESCAPE, 0x7F}},
        {"\x1b\xc3\xa9", {KEY_ESCAPE, 0x82}},
        {"\x1b\x1b"
         "3",
         {KEY_ESCAPE, PREFIX_FUNCTION, 122}},
    };
    for (const KeyCase& key : cases) {
        EXPECT_EQ(keysOf(key.bytes), key.keys) << testing::PrintToString(std::string(key.bytes));
    }
    for (const int character : {0, int{'@'}, int{'!'}, int{'~'}, 0xC1, 0x1E1, -1}) {
        EXPECT_EQ(altKeyCode(character), -1) << character;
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
        {"\x1b[[\x07", {7}},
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
        {"\xe0\x80\xb1", {'?'}},      // an overlong '1' is no digit
        {"\xf0\x80\x80\xb3", {'?'}},  // nor an overlong '3'
        {"\xed\xa0\x80", {'?'}},      // a surrogate
    };
    for (const KeyCase& key : cases) {
        EXPECT_EQ(keysOf(key.bytes), key.keys) << testing::PrintToString(std::string(key.bytes));
    }
}

// Windows' _getch gives the PC's two codes itself, and characters in the console's
// code page; the escape sequences that a console passes on are the terminal's.
TEST(KeyDecoder, ConsoleCodesGoThroughTheSameDecoder) {
    // A console in code page 1252, as the conversion would see it: é is 0xE9.
    const CharacterConversion fromCodePage1252 = [](int code) { return code == 0xE9 ? 0x82 : '?'; };
    const std::vector<KeyCase> cases = {
        {"a", {'a'}},
        {"\xe0H", {PREFIX_EXTENDED, KEY_UP}},
        {"\xe0S", {PREFIX_EXTENDED, KEY_DELETE}},
        {"\xe0\x85", {PREFIX_EXTENDED, KEY_F11}},
        {"\0;", {PREFIX_FUNCTION, KEY_F1}},
        {"\0z", {PREFIX_FUNCTION, 122}},  // Alt+3, as the console gives it
        {"\xe0", {'?'}},                  // 224 alone is a character
        {"\xe9", {0x82}},                 // \xe9, converted
        {"", {KEY_ESCAPE}},
        {""
         "3",
         {PREFIX_FUNCTION, 122}},  // Alt+3 passed on as Escape then 3
        {"[1~", {PREFIX_EXTENDED, KEY_HOME}},
        {"[A", {PREFIX_EXTENDED, KEY_UP}},
        {"\xe0H", {KEY_ESCAPE, PREFIX_EXTENDED, KEY_UP}},
    };
    for (const KeyCase& key : cases) {
        // The cases hold NUL bytes: their lengths come from the keys they give.
        const std::string bytes(key.bytes, key.bytes[0] == '\0' ? 2 : std::strlen(key.bytes));
        FakeKeyboard keyboard{bytes};
        KeyDecoder decoder(fromCodePage1252);
        std::vector<int> keys;
        const ByteReader reader = keyboard.reader();
        for (int code = decoder.nextKey(reader); code != -1; code = decoder.nextKey(reader)) {
            keys.push_back(code);
        }
        EXPECT_EQ(keys, key.keys) << testing::PrintToString(bytes);
    }
}

TEST(KeyDecoder, SecondCodeIsKeptForTheNextCallWithoutReading) {
    FakeKeyboard keyboard{"\x1b[A"};
    const ByteReader reader = keyboard.reader();
    KeyDecoder decoder;
    EXPECT_EQ(decoder.nextKey(reader), PREFIX_EXTENDED);
    EXPECT_TRUE(decoder.hasPendingCode());
    const std::size_t readsForTheKey = keyboard.timeouts.size();
    EXPECT_EQ(decoder.nextKey(reader), KEY_UP);
    EXPECT_EQ(keyboard.timeouts.size(), readsForTheKey);
    EXPECT_FALSE(decoder.hasPendingCode());
}

TEST(KeyDecoder, OnlyTheFirstByteOfAKeyWaitsWithoutLimit) {
    FakeKeyboard keyboard{"\x1b[15~\xc3\xa9"};
    const ByteReader reader = keyboard.reader();
    KeyDecoder decoder;
    decoder.nextKey(reader);
    decoder.nextKey(reader);
    decoder.nextKey(reader);
    const std::vector<int> expected = {
        -1, ESCAPE_TIMEOUT_MS, ESCAPE_TIMEOUT_MS, ESCAPE_TIMEOUT_MS, ESCAPE_TIMEOUT_MS,
        -1, ESCAPE_TIMEOUT_MS};
    EXPECT_EQ(keyboard.timeouts, expected);
}

namespace {

// A byte and how long after the previous one it comes.
struct TimedByte {
    char byte;
    int delayMs;
};

// Every key code of `bytes` typed with the given delays: a read whose timeout is
// shorter than the next byte's delay times out, and the byte comes at the next read.
std::vector<int> keysTypedWith(const std::vector<TimedByte>& bytes) {
    std::size_t next = 0;
    int waitedMs = 0;  // how long the next byte has already been waited for
    const ByteReader reader = [&](int timeoutMs) {
        if (next >= bytes.size()) return -1;
        if (timeoutMs >= 0 && waitedMs + timeoutMs < bytes[next].delayMs) {
            waitedMs += timeoutMs;
            return -1;
        }
        waitedMs = 0;
        return static_cast<int>(static_cast<unsigned char>(bytes[next++].byte));
    };
    return keysFrom(reader);
}

struct TimedCase {
    const char* what;
    std::vector<TimedByte> bytes;
    Keys keys;
};

}  // namespace

// Over a slow link a key's bytes come apart: up to a second late they still make
// the one key; later than that, the Escape was a key of its own.
TEST(KeyDecoder, BytesOfAKeyMayComeUpToASecondLate) {
    const std::vector<TimedCase> cases = {
        {"Delete split after Escape by 300 ms",
         {{'\x1b', 0}, {'[', 300}, {'3', 0}, {'~', 0}},
         {PREFIX_EXTENDED, KEY_DELETE}},
        {"Delete split in the middle by 900 ms",
         {{'\x1b', 0}, {'[', 0}, {'3', 900}, {'~', 900}},
         {PREFIX_EXTENDED, KEY_DELETE}},
        {"an arrow split by 300 ms",
         {{'\x1b', 0}, {'[', 0}, {'A', 300}},
         {PREFIX_EXTENDED, KEY_UP}},
        {"Alt+3 split by 300 ms", {{'\x1b', 0}, {'3', 300}}, {PREFIX_FUNCTION, 122}},
        {"an accented letter split by 300 ms", {{'\xc3', 0}, {'\xa9', 300}}, {0x82}},
        {"Escape, then 3 after more than a second", {{'\x1b', 0}, {'3', 1500}}, {KEY_ESCAPE, '3'}},
        {"ESC [ then more than a second", {{'\x1b', 0}, {'[', 0}, {'3', 1500}}, {0, 26, '3'}},
        {"ESC [ 3 then more than a second", {{'\x1b', 0}, {'[', 0}, {'3', 0}, {'~', 1500}}, {'~'}},
    };
    for (const TimedCase& timed : cases) {
        EXPECT_EQ(keysTypedWith(timed.bytes), timed.keys) << timed.what;
    }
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

namespace {

// What a decoder with the terminal's usual signal keys makes of `bytes`: each key
// code as its number, each signal raised as "INT", "QUIT" or "TSTP", in the order
// they come, until the bytes end.
std::vector<std::string> eventsOf(const std::string& bytes, const SignalKeys& signalKeys) {
    FakeKeyboard keyboard{bytes};
    const ByteReader reader = keyboard.reader();
    std::vector<std::string> events;
    KeyDecoder decoder;
    decoder.setSignalKeys(signalKeys, [&events](SignalKey key) {
        events.emplace_back(key == SignalKey::Interrupt ? "INT"
                            : key == SignalKey::Quit    ? "QUIT"
                                                        : "TSTP");
    });
    for (int key = decoder.nextKey(reader); key != -1; key = decoder.nextKey(reader)) {
        events.push_back(std::to_string(key));
    }
    return events;
}

constexpr SignalKeys USUAL_SIGNAL_KEYS{0x03, 0x1C, 0x1A};

struct SignalCase {
    const char* what;
    std::string bytes;
    SignalKeys signalKeys;
    std::vector<std::string> events;
};

}  // namespace

// A signal key is read where it comes in the bytes, as the terminal would have
// raised its signal there: never a key, and it ends a key that it cuts short.
TEST(KeyDecoder, SignalKeysRaiseTheirSignalWhereTheyCome) {
    const std::vector<SignalCase> cases = {
        {"between keys",
         "1\x03"
         "2",
         USUAL_SIGNAL_KEYS,
         {"49", "INT", "50"}},
        {"each of the three", "\x1c\x1a\x03", USUAL_SIGNAL_KEYS, {"QUIT", "TSTP", "INT"}},
        {"after Escape: the Escape key", "\x1b\x1a", USUAL_SIGNAL_KEYS, {"TSTP", "27"}},
        {"inside a sequence: what came of it",
         "\x1b[\x1a"
         "A",
         USUAL_SIGNAL_KEYS,
         {"TSTP", "0", "26", "65"}},
        {"inside a UTF-8 character: its lead byte as Latin-1",
         "\xc3\x03\xa9",
         USUAL_SIGNAL_KEYS,
         {"INT", "199", "184"}},
        {"keys the user chose (stty intr ^X)", "\x03\x18", {0x18, -1, -1}, {"3", "INT"}},
        {"DEL as the interrupt key (stty intr ^?)", "a\x7f", {0x7F, -1, -1}, {"97", "INT"}},
        {"signal keys off (stty -isig)", "\x03\x1c\x1a", {}, {"3", "28", "26"}},
    };
    for (const SignalCase& signal : cases) {
        EXPECT_EQ(eventsOf(signal.bytes, signal.signalKeys), signal.events) << signal.what;
    }
}

// After a signal key between keys (Ctrl-Z, then fg) the next key is waited for as
// long as it takes; inside a key, no more is waited for.
TEST(KeyDecoder, AfterASignalKeyTheWaitIsTheKeysOwn) {
    FakeKeyboard keyboard{
        "\x1a"
        "a\x1b\x1a"};
    const ByteReader reader = keyboard.reader();
    KeyDecoder decoder;
    int raised = 0;
    decoder.setSignalKeys(USUAL_SIGNAL_KEYS, [&raised](SignalKey) { ++raised; });
    EXPECT_EQ(decoder.nextKey(reader), 'a');
    EXPECT_EQ(decoder.nextKey(reader), KEY_ESCAPE);
    EXPECT_EQ(raised, 2);
    EXPECT_EQ(keyboard.timeouts, (std::vector<int>{-1, -1, -1, ESCAPE_TIMEOUT_MS}));
}
