// A line typed at a terminal: editing keys, echo, end of input, and keys read
// from the same decoder as the menu's.
#include "console/line_editor.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Edited {
    bool read = false;
    std::string line;
    std::string echo;
};

// The line that `typed` gives, and its echo, read through `decoder`.
Edited editFrom(KeyDecoder& decoder, const std::string& typed, std::size_t& next) {
    const ByteReader reader = [&typed, &next](int /*timeoutMs*/) {
        if (next >= typed.size()) return -1;
        return static_cast<int>(static_cast<unsigned char>(typed[next++]));
    };
    Edited edited;
    edited.read = editLine(
        decoder, reader, EditingKeys{},
        [&edited](std::string_view echo) { edited.echo.append(echo); }, edited.line);
    return edited;
}

Edited edit(const std::string& typed) {
    KeyDecoder decoder;
    std::size_t next = 0;
    return editFrom(decoder, typed, next);
}

struct EditCase {
    const char* what;
    std::string typed;
    std::string line;
    std::string echo;
};

}  // namespace

TEST(LineEditor, EditsAsTheTerminalsLineModeWould) {
    const std::vector<EditCase> cases = {
        {"a word and Enter", "4000\r", "4000\n", "4000\n"},
        {"Ctrl-J ends the line too", "12\n", "12\n", "12\n"},
        {"Enter alone", "\r", "\n", "\n"},
        {"DEL erases",
         "40x\x7f"
         "00\r",
         "4000\n", "40x\b \b00\n"},
        {"Backspace erases", "4\b5\r", "5\n", "4\b \b5\n"},
        {"erasing an empty line echoes nothing",
         "\x7f\x7f"
         "1\r",
         "1\n", "1\n"},
        {"an accented letter is erased whole",
         "\xc3\xa9\x7f"
         "a\r",
         "a\n", "\xc3\xa9\b \ba\n"},
        {"Ctrl-U erases the line",
         "12 34\x15"
         "5\r",
         "5\n", "12 34\b \b\b \b\b \b\b \b\b \b5\n"},
        {"Ctrl-W erases the last word",
         "12 34 \x17"
         "9\r",
         "12 9\n", "12 34 \b \b\b \b\b \b9\n"},
        {"a NUL is kept, shown as ^@",
         std::string("40\0"
                     "00\r",
                     6),
         std::string("40\0"
                     "00\n",
                     6),
         "40^@00\n"},
        {"a control character is erased with its two columns", "1\x01\x7f\r", "1\n",
         "1^A\b \b\b \b\n"},
        {"Tab is kept, shown as a space", "1\t2\r", "1\t2\n", "1 2\n"},
        {"keys without a character are dropped",
         "1\x1b[A\x1b[3~\x1bOP"
         "2\r",
         "12\n", "12\n"},
        {"an Alt key is dropped",
         "1\x1b"
         "3"
         "2\r",
         "12\n", "12\n"},
        {"Ctrl-D within a line does nothing",
         "12\x04"
         "3\r",
         "123\n", "123\n"},
    };
    for (const EditCase& typed : cases) {
        const Edited edited = edit(typed.typed);
        EXPECT_TRUE(edited.read) << typed.what;
        EXPECT_EQ(edited.line, typed.line) << typed.what;
        EXPECT_EQ(edited.echo, typed.echo) << typed.what;
    }
}

TEST(LineEditor, EndOfInput) {
    const Edited ctrlD = edit(
        "\x04"
        "5\r");
    EXPECT_FALSE(ctrlD.read);
    EXPECT_EQ(ctrlD.line, "");
    EXPECT_EQ(ctrlD.echo, "");
    const Edited nothing = edit("");
    EXPECT_FALSE(nothing.read);
    // The bytes end in the middle of a line: what was typed is the line.
    const Edited cut = edit("12");
    EXPECT_TRUE(cut.read);
    EXPECT_EQ(cut.line, "12");
}

TEST(LineEditor, TheTerminalsOwnEditingKeysCount) {
    KeyDecoder decoder;
    std::size_t next = 0;
    const std::string typed =
        "ab#c\x01"
        "d\r\x02";
    const ByteReader reader = [&typed, &next](int /*timeoutMs*/) {
        if (next >= typed.size()) return -1;
        return static_cast<int>(static_cast<unsigned char>(typed[next++]));
    };
    const EditingKeys keys{'#', -1, 0x01, 0x02};
    std::string line;
    std::string echo;
    EXPECT_TRUE(editLine(
        decoder, reader, keys, [&echo](std::string_view shown) { echo += shown; }, line));
    EXPECT_EQ(line, "d\n");
    EXPECT_FALSE(editLine(
        decoder, reader, keys, [](std::string_view) {}, line));
}

TEST(LineEditor, ALineHoldsAtMostItsBound) {
    const Edited edited = edit(std::string(MAX_EDITED_LINE_SIZE + 10, '7') + "\r");
    EXPECT_EQ(edited.line, std::string(MAX_EDITED_LINE_SIZE, '7') + "\n");
    EXPECT_EQ(edited.echo, std::string(MAX_EDITED_LINE_SIZE, '7') + "\n");
}

// Keys and lines share one decoder: what a line leaves unread is the next key.
TEST(LineEditor, WhatFollowsTheLineStaysForTheNextKey) {
    KeyDecoder decoder;
    std::size_t next = 0;
    const std::string typed = "0\r2\rO";
    EXPECT_EQ(editFrom(decoder, typed, next).line, "0\n");
    EXPECT_EQ(editFrom(decoder, typed, next).line, "2\n");
    const ByteReader reader = [&typed, &next](int /*timeoutMs*/) {
        if (next >= typed.size()) return -1;
        return static_cast<int>(static_cast<unsigned char>(typed[next++]));
    };
    EXPECT_EQ(decoder.nextKey(reader), 'O');
}

namespace {

// A line typed into a full line, edited twice over: byte by byte, and with runs
// of bytes passed over; the signal keys raised are noted in the echo ("<INT>").
struct PassedEdit {
    Edited edited;
    std::size_t reads = 0;  // the bytes read one at a time
};

PassedEdit editPassing(const std::string& typed, const EditingKeys& keys, int interruptKey,
                       bool passing) {
    std::size_t next = 0;
    PassedEdit result;
    const ByteReader reader = [&](int /*timeoutMs*/) {
        if (next >= typed.size()) return -1;
        ++result.reads;
        return static_cast<int>(static_cast<unsigned char>(typed[next++]));
    };
    const BytePasser pass = [&](const ByteSet& passed) {
        while (next < typed.size() && passed[static_cast<unsigned char>(typed[next])]) ++next;
    };
    KeyDecoder decoder;
    Edited& edited = result.edited;
    decoder.setSignalKeys({interruptKey, -1, -1}, [&edited](SignalKey) { edited.echo += "<INT>"; });
    edited.read = editLine(
        decoder, reader, keys, [&edited](std::string_view echo) { edited.echo.append(echo); },
        edited.line, passing ? pass : BytePasser{});
    return result;
}

}  // namespace

// A paste far longer than a line drops what a full line cannot take a run at a
// time, and gives the line, echo and signals that it gives read byte by byte:
// whatever in the run is no plain character (an editing key, a signal key, a
// sequence, a character outside ASCII) is read as it comes.
TEST(LineEditor, AFullLineDropsARunAtATimeAsItWouldOneByOne) {
    const std::string full(MAX_EDITED_LINE_SIZE, '0');
    const std::string run(20000, '1');
    const EditingKeys usual;
    const EditingKeys hash{'#', -1, '@', -1};  // stty erase '#' kill '@', as on old Unix
    const struct {
        const char* what;
        std::string typed;
        EditingKeys keys;
        std::string line;
        int interruptKey = 0x03;
    } cases[] = {
        {"a run, then Enter", full + run + "\r", usual, full + "\n"},
        {"a run, then DEL and a digit", full + run + "\x7f" + "2\r", usual, full.substr(1) + "2\n"},
        {"a run, then Ctrl-U", full + run + "\x15" + "3\r", usual, "3\n"},
        {"a run, then Ctrl-W", full + run + "\x17" + "4\r", usual, "4\n"},
        {"the user's erase key inside", full + run + "#5" + run + "\r", hash,
         full.substr(1) + "5\n"},
        {"the user's kill key after it", full + run + "@6\r", hash, "6\n"},
        {"a signal key inside", full + run + "\x03" + run + "\x7f" + "7\r", usual,
         full.substr(1) + "7\n"},
        {"a printable signal key inside (stty intr q)", full + run + "q" + run + "\x7f" + "8\r",
         usual, full.substr(1) + "8\n", 'q'},
        {"a sequence inside", full + run + "\x1b[3~" + run + "\r", usual, full + "\n"},
        {"a character outside ASCII inside", full + run + "\xc3\xa9" + run + "\r", usual,
         full + "\n"},
        {"a broken sequence: its last byte ends the line", full + run + "\x1b[\r" + run, usual,
         full + "\n"},
        {"Ctrl-D on a full line", full + "\x04" + run + "\r", usual, full + "\n"},
    };
    for (const auto& edit : cases) {
        const PassedEdit oneByOne = editPassing(edit.typed, edit.keys, edit.interruptKey, false);
        const PassedEdit passed = editPassing(edit.typed, edit.keys, edit.interruptKey, true);
        EXPECT_EQ(oneByOne.edited.line, edit.line) << edit.what;
        EXPECT_EQ(passed.edited.line, edit.line) << edit.what;
        EXPECT_EQ(passed.edited.echo, oneByOne.edited.echo) << edit.what;
        EXPECT_EQ(passed.edited.read, oneByOne.edited.read) << edit.what;
        EXPECT_LT(passed.reads, MAX_EDITED_LINE_SIZE + 100) << edit.what << ": not passed over";
    }
}
