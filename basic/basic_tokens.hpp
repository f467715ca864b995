// The words of CPC BASIC 1.1 and the bytes that stand for them in a program: the
// statements, operators and secondary words of one byte (0x80 to 0xFE), and the
// functions and system variables of two (0xFF, then a byte). Pure tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

inline constexpr std::uint8_t FUNCTION_PREFIX = 0xFF;

// Tokens the tokeniser and the lister treat apart.
inline constexpr std::uint8_t TOKEN_ELSE = 0x97;
inline constexpr std::uint8_t TOKEN_DATA = 0x8C;
inline constexpr std::uint8_t TOKEN_DEFINT = 0x8E;
inline constexpr std::uint8_t TOKEN_DEFREAL = 0x8F;
inline constexpr std::uint8_t TOKEN_DEFSTR = 0x90;
inline constexpr std::uint8_t TOKEN_PRINT = 0xBF;
inline constexpr std::uint8_t TOKEN_QUOTE_REMARK = 0xC0;  // '
inline constexpr std::uint8_t TOKEN_REM = 0xC5;
inline constexpr std::uint8_t TOKEN_FN = 0xE4;
inline constexpr std::uint8_t TOKEN_MINUS = 0xF5;
// The words that a line number may follow (takesLineNumbers), but ELSE.
inline constexpr std::uint8_t TOKEN_AUTO = 0x81;
inline constexpr std::uint8_t TOKEN_DELETE = 0x92;
inline constexpr std::uint8_t TOKEN_EDIT = 0x96;
inline constexpr std::uint8_t TOKEN_GOSUB = 0x9F;
inline constexpr std::uint8_t TOKEN_GOTO = 0xA0;
inline constexpr std::uint8_t TOKEN_LIST = 0xA7;
inline constexpr std::uint8_t TOKEN_RENUM = 0xC6;
inline constexpr std::uint8_t TOKEN_RESTORE = 0xC7;
inline constexpr std::uint8_t TOKEN_RESUME = 0xC8;
inline constexpr std::uint8_t TOKEN_RUN = 0xCA;
inline constexpr std::uint8_t TOKEN_ERL = 0xE3;
inline constexpr std::uint8_t TOKEN_THEN = 0xEB;

// The word a token stands for, as LIST shows it; empty for a byte that is no token
// (below 0x80, 0xE2, 0xE8, 0xE9 and the prefix 0xFF itself).
std::string_view statementName(std::uint8_t token);

// The word of the function 0xFF `code`; empty when no function has that code.
std::string_view functionName(std::uint8_t code);

// The BASIC of the CPC 664 and 6128 (1.1, the default) or of the 464 (1.0), which
// lacks seven of 1.1's words (FILL, GRAPHICS, MASK, FRAME, CURSOR, DERR and
// COPYCHR$) and does not take `=<` for `<=`.
enum class BasicVersion : std::uint8_t { Basic10, Basic11 };

// True for a statement token, or a function code after the prefix, that BASIC 1.0
// does not have.
bool onlyInBasic11(std::uint8_t code, bool function);

// One way of typing a word. In `pattern`, letters are upper case and a space
// stands for any run of spaces, or none (`GO TO`, `> =`).
struct KeywordSpelling {
    std::string_view pattern;
    std::uint8_t code;
    bool function;  // 0xFF, then `code`
};

// The spellings the tokeniser knows, the listed names and the spaced forms, that
// start with `first` (an upper-case letter or a symbol), of both versions.
std::span<const KeywordSpelling> keywordSpellings(char first);

// True when `version` knows `spelling`: 1.0 has neither the words of onlyInBasic11
// nor `= <`.
bool spelledIn(const KeywordSpelling& spelling, BasicVersion version);

// True for the words after which a number is a line number (GOTO, GOSUB, THEN,
// ELSE, RESTORE, RUN, LIST, DELETE, EDIT, RENUM, AUTO, RESUME, ERL).
bool takesLineNumbers(std::uint8_t token);

// True for the words that read a file named after them (LOAD, RUN, CHAIN, MERGE,
// OPENIN): a quoted name there is a file the program needs.
bool readsANamedFile(std::uint8_t token);

// True when `name` ends in a letter or a digit: such a word is a word only where
// the next character is no letter, digit or dot, and LIST puts a space after it.
bool endsAlphanumeric(std::string_view name);
