// One line of BASIC text turned into the bytes that the CPC holds after the line
// is typed (BASIC 1.1, or the 464's 1.0): its number, then its body of tokens,
// numbers in binary, variables and literal text. Pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "basic/basic_tokens.hpp"

// The most a typed line holds, and the most body bytes the CPC takes for a line
// before it says Line too long.
inline constexpr std::size_t BASIC_MAX_TEXT_LINE = 255;
inline constexpr std::size_t BASIC_MAX_BODY = 299;

// What is said of one line of text. Refusals: a line longer than
// BASIC_MAX_TEXT_LINE, a byte 00 in it, no line number (Direct command found), a
// number outside 1 to 65535, a byte outside printable ASCII outside a string, a
// remark or DATA, a point in a line number right after its word, a body longer
// than BASIC_MAX_BODY. Warnings: a `|` without a name, a byte outside printable
// ASCII kept in a string or a remark, one dropped from DATA, a control character
// made a space in DATA, a number too large kept as its text.
enum class BasicNoteKind {
    None,
    TextTooLong,
    ZeroByte,
    NoNumber,
    NumberOutside,
    NotPrintable,
    PointAfterWord,
    BodyTooLong,
    BarWithoutName,
    KeptAsIs,
    DroppedFromData,
    SpaceInData,
    Overflow
};
// A note on a line: where (the character's column, from 1), what, and the data it
// names.
struct BasicNote {
    std::size_t column = 0;
    BasicNoteKind kind = BasicNoteKind::None;
    std::uint8_t byte = 0;  // the byte outside printable ASCII
    std::size_t size = 0;   // the bytes of the body too long
    std::string_view word;  // the word that the line number with a point follows
};

struct TokenisedLine {
    std::uint32_t number = 0;        // 1 to 65535 when the line is accepted
    std::vector<std::uint8_t> body;  // empty for a number alone, which deletes that line
    std::vector<BasicNote> warnings;
};

// Tokenises `text`, a line without its line end, into `line`, as `version` does.
// False, with the reason in `refusal`, for a line longer than BASIC_MAX_TEXT_LINE,
// one without a line number (Direct command found), a number of 0 or above 65535, a
// byte outside printable ASCII where the CPC would not keep it (a tab is a space
// there, as on the CPC), a point in a line number right after its word (`GOTO 1.5`)
// and a body longer than BASIC_MAX_BODY (both Line too long on the CPC). Bytes
// outside printable ASCII in a string, after REM or ', and in DATA are kept, or
// dropped, as the CPC does, each with a warning; so is a `|` without a name, which
// the CPC stores 7C 80 and fails on when it runs. A real or a hexadecimal number
// that overflows is kept as its text, with a warning, as the CPC keeps it.
bool tokeniseLine(std::string_view text, TokenisedLine& line, BasicNote& refusal,
                  BasicVersion version = BasicVersion::Basic11);
