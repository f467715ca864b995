// The safe form of outside text for a terminal.
#include "console/text_format.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct ShownCase {
    const char* what;
    // A std::string with its own length, so that a case can hold a NUL.
    std::string text;
    std::string shown;
};

}  // namespace

// A well-formed UTF-8 character is judged whole: C4 81 stays although 81 alone is a C1 byte, while
// C2 9B, an encoded C1 control, gives a single question mark. Bytes that form no character are
// judged one by one: in the overlong E0 82 9B, E0 stays and 82 and 9B each give a question mark.
TEST(TextFormat, PrintableTextShowsEveryControlAsAQuestionMark) {
    // Some literals are split after a hex escape because the escape takes every hex digit that
    // follows: "\x9b2J" would swallow the 2.
    const std::vector<ShownCase> cases = {
        {"a plain name", "GAME.BIN", "GAME.BIN"},
        {"spaces and shell characters", "a b;$(ls)'\"", "a b;$(ls)'\""},
        {"the empty text", "", ""},
        {"a window title", "\x1b]0;owned\x07.BIN", "?]0;owned?.BIN"},
        {"a clear of the screen", "\x1b[2J", "?[2J"},
        {"hidden text", "\x1b[8mX", "?[8mX"},
        {"a forged second line", "A\nB\rC", "A?B?C"},
        {"NUL, tab, backspace, DEL", std::string("\0\t\b\x7f", 4), "????"},
        {"the lowest and highest C0 bytes", "\x01\x1f", "??"},
        {"a C1 CSI byte",
         "\x9b"
         "2J",
         "?2J"},
        {"C1 bytes at both ends", "\x80x\x9f", "?x?"},
        {"a C1 control written as UTF-8",
         "\xc2\x9b"
         "2J\xc2\x85",
         "?2J?"},
        {"UTF-8 letters", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
         "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"the first printable UTF-8 character after the C1 range", "\xc2\xa0", "\xc2\xa0"},
        {"UTF-8 whose continuation is a C1 byte", "\xc4\x81\xe2\x80\x9c", "\xc4\x81\xe2\x80\x9c"},
        {"Latin-1 letters stay", "\xe9t\xe9", "\xe9t\xe9"},
        {"a lead byte cut short by a C1 byte", "\xc3\x1b", "\xc3?"},
        {"a lead byte at the end", "A\xe2\x82", "A\xe2?"},
        {"an overlong form is no character", "\xc0\x9b", "\xc0?"},
        {"a three-byte overlong form", "\xe0\x82\x9b", "\xe0??"},
        {"a surrogate is no character", "\xed\xa0\x80", "\xed\xa0?"},
        {"beyond U+10FFFF is no character", "\xf4\x90\x80\x80", "\xf4???"},
    };
    for (const ShownCase& shown : cases) {
        EXPECT_EQ(printableText(shown.text), shown.shown) << shown.what;
    }
}

// A newline survives only as the very last byte, so of two at the end the first becomes a question
// mark; none is added where the text has none.
TEST(TextFormat, PrintableLineKeepsOnlyItsFinalLineEnd) {
    EXPECT_EQ(printableLine("A\x1b[2J : non trouv\xc3\xa9.\n"), "A?[2J : non trouv\xc3\xa9.\n");
    EXPECT_EQ(printableLine("A\nB\n"), "A?B\n");
    EXPECT_EQ(printableLine("no line end\n\n"), "no line end?\n");
    EXPECT_EQ(printableLine("no line end"), "no line end");
    EXPECT_EQ(printableLine(""), "");
}
