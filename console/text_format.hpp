// Pure text rules shared by every module: printf-style formatting into a string,
// the upper-casing of ASCII letters, what well-formed UTF-8 is, and the safe form
// of outside text (a file name, a header's name bytes) for a terminal. Nothing here touches the
// terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#if defined(__GNUC__)
#define GORBEL_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define GORBEL_PRINTF_FORMAT(fmt, args)
#endif

// Formats printf-style into a string, so that a screen can be built whole; a
// format the C library refuses gives an empty string.
std::string formatText(const char* format, ...) GORBEL_PRINTF_FORMAT(1, 2);

// Returns `count`, a space and the noun that agrees with it ("1 bloc", "2 blocs"): French
// takes the singular for 0 and 1, English for 1 alone ("0 blocks").
std::string frenchCount(std::size_t count, std::string_view singular, std::string_view plural);
std::string englishCount(std::size_t count, std::string_view singular, std::string_view plural);

// Returns `character` with a-z turned into A-Z; every other byte, 128 to 255 included,
// is left as it is.
constexpr char upperCaseAscii(char character) {
    return character >= 'a' && character <= 'z' ? static_cast<char>(character - 'a' + 'A')
                                                : character;
}

// Returns the number of bytes of the UTF-8 character that `lead` starts: 2 to 4 for a
// byte that can lead a well-formed character (C2 to F4), 0 for any other byte.
std::size_t utf8LeadLength(std::uint8_t lead);

// Returns the length of the well-formed UTF-8 character at the start of `text` (no
// overlong form, no surrogate, nothing above U+10FFFF), or 0 when none starts
// there, `text` empty included.
std::size_t utf8Length(std::string_view text);

// Returns `text` as it may be written to a terminal, as `ls` shows a name: each control
// byte (0x00 to 0x1F, 0x7F, and 0x80 to 0x9F outside a UTF-8 character) and each
// UTF-8 control character (U+0080 to U+009F) is shown as '?', so that no escape
// sequence or line end in it can drive the terminal; every other byte, UTF-8
// letters and Latin-1 bytes included, stays as it is.
std::string printableText(std::string_view text);

// Returns the message line `line` as printableText shows it, its final line
// end kept.
std::string printableLine(std::string_view line);
