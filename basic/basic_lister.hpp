// A tokenised BASIC program listed as text, line for line as the CPC's LIST shows
// it, that of BASIC 1.1 or of the 464's 1.0, and the files it names. Pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "basic/basic_tokens.hpp"

// Why a program cannot be listed: a byte that is no token (LIST's Syntax error),
// `&FF` and a byte that is no function, a number or a word cut short, a byte in a
// name that no name holds, a name cut short, a line address that points at no
// line, a byte that would end the line of text inside a string or a remark (a
// line feed, a 00), no end mark, a line length that ends at no line's end, a line
// numbered 0; with BASIC 1.0, a word that 1.0 lacks (a 464's LIST stops there).
enum class ListFaultKind {
    None,
    NotAToken,
    NotAFunction,
    CutShort,
    NotANameByte,
    NameCutShort,
    NoLineAtAddress,
    EndsTextLine,
    NoEndMark,
    LengthPastLine,
    LineZero,
    NotInBasic10
};
struct ListFault {
    ListFaultKind kind = ListFaultKind::None;
    std::uint32_t line = 0;   // the BASIC line's number, 0 before the lines are read
    std::size_t offset = 0;   // the offset in the program of the byte at fault
    std::uint8_t byte = 0;    // the byte that is no token, function or name byte
    std::uint32_t value = 0;  // the line address, or the line length
    std::string_view word;    // the word that BASIC 1.0 lacks, as LIST shows it
};

// The text of `program` (its lines from the first, up to the end mark 00 00; what
// follows the mark is not read), each line ended by "\n". False, with the fault
// naming the line and the byte (its offset in `program`), when the program cannot
// be listed.
bool listProgram(std::span<const std::uint8_t> program, std::string& text, ListFault& fault,
                 BasicVersion version = BasicVersion::Basic11);

// The first line of `program` that holds one of the words that BASIC 1.0 lacks, and
// that word: a 464 stops there with Syntax error. False when no line holds one, or
// when the program cannot be listed up to such a line.
bool findBasic11Word(std::span<const std::uint8_t> program, std::uint32_t& line, std::string& word);

// A file that a line of a program reads by a name in quotes: LOAD"GAME.BIN",
// RUN"GAME", CHAIN MERGE"PART2", OPENIN"DATA" (spaces may come between the word
// and the quote).
struct NamedFile {
    std::uint32_t line = 0;  // its BASIC line number
    std::string word;        // the word that reads it, as LIST shows it
    std::string name;        // the bytes between the quotes, as stored
};

// The files that `program` names so, in the order of its lines, read item by item
// as listProgram reads them (a name in a remark, in DATA or after PRINT is none).
// False, with listProgram's fault, for a program that cannot be listed.
bool namedFiles(std::span<const std::uint8_t> program, std::vector<NamedFile>& files,
                ListFault& fault);
