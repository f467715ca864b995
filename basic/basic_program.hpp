// A BASIC program made from a whole text, as the CPC makes it when the text is
// typed in or loaded as an ASCII file, and the file that SAVE"NAME" writes of it;
// and the program held in a file to be listed. Pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "basic/basic_tokeniser.hpp"
#include "basic/basic_tokens.hpp"

// Where a program lies in the CPC's memory, which the saved header tells.
inline constexpr std::uint32_t BASIC_LOAD_ADDRESS = 0x0170;
inline constexpr std::uint8_t BASIC_FILE_TYPE = 0;
inline constexpr std::uint8_t PROTECTED_BASIC_FILE_TYPE = 1;
// The most program bytes the text may make: a loader leaves the CPC the memory
// it loads into.
inline constexpr std::size_t BASIC_MAX_PROGRAM = std::size_t{42} * 1024;

// What is said of the text as a whole program: a note on one of its lines, a
// line without a statement that deletes its number, a line number given again
// (the later line replaces the earlier), a line after a higher one (it is sorted
// into place), a program too large for the CPC's memory.
enum class BasicMessageKind { Note, Deleted, Replaced, Sorted, TooLarge };

// A warning or a refusal about the text: its line in the text (from 1, 0 for the
// whole text), the column (from 1, 0 for the whole line), the BASIC line number
// (0 when the line has none), what, and the data it names.
struct BasicMessage {
    std::size_t textLine = 0;
    std::size_t column = 0;
    std::uint32_t basicLine = 0;
    BasicMessageKind kind = BasicMessageKind::Note;
    BasicNote note;           // the note, for Note
    std::uint32_t other = 0;  // the text line that gave the number first (Replaced), or
                              // the higher line number before (Sorted)
    std::size_t size = 0;     // the program's bytes (TooLarge)
};

// The warnings about a text: the first BASIC_WARNINGS_KEPT of them, and how many
// more there were, so that a text of a million faulty lines takes no more memory
// than one of a hundred.
inline constexpr std::size_t BASIC_WARNINGS_KEPT = 100;
struct BasicWarnings {
    std::vector<BasicMessage> kept;
    std::size_t more = 0;
};

// The program that `text` makes: a UTF-8 byte order mark at its start skipped, the
// text ended at its first 0x1A (as AMSDOS ends a text file), lines ended by LF or
// CR LF (the last may have none), empty lines and lines of blanks
// skipped, each other line tokenised by tokeniseLine for `version`. A line number
// met again replaces the earlier line, a number alone deletes its line, and lines
// are sorted by number, each with a warning. False, with the first refusal, when a
// line is refused or the program passes BASIC_MAX_PROGRAM bytes (at the line that
// takes it past, as the CPC runs out of memory there); `program` and `warnings` are
// then as they were. The program is its lines then 00 00, as the CPC holds it from
// &0170.
bool tokeniseText(std::span<const std::uint8_t> text, std::vector<std::uint8_t>& program,
                  BasicWarnings& warnings, BasicMessage& refusal,
                  BasicVersion version = BasicVersion::Basic11);

// The file that SAVE"NAME" writes for `program`: the AMSDOS header (type 0, load
// &0170, entry 0, the length of the whole program) named `cpcName` by buildHeader's
// rule (AMSDOS pads the name with spaces: `LOADER  .BAS`), then the program.
std::vector<std::uint8_t> savedBasicFile(std::span<const std::uint8_t> program,
                                         std::string_view cpcName);

// Why a file holds no program to list: a protected program (type 1, which is not
// plain tokens), a file of another type (`fileType`), a text that starts as a
// listing does, a file shorter than its header says.
enum class ProgramFaultKind { None, Protected, OtherType, Text, Shorter };
struct ProgramFault {
    ProgramFaultKind kind = ProgramFaultKind::None;
    std::uint32_t fileType = 0;
};

// The program that `file` holds, for listing: the bytes after its AMSDOS header, as
// many as the header says, or the whole file when it has no header. False, with the
// fault, for a header of another type than BASIC, a file shorter than its header
// says, or a file without a header that starts as a listing does (a digit, then no
// byte below a space).
bool programOfFile(std::span<const std::uint8_t> file, std::span<const std::uint8_t>& program,
                   ProgramFault& fault);

// True when a file of `fileType` (from an AMSDOS header or a tape) is a program that
// can be listed; false, with the fault, for a protected program or another type.
bool listableType(std::uint32_t fileType, ProgramFault& fault);
