// Pure text rules shared by every module: printf-style formatting into a string
// and the upper-casing of ASCII letters. Nothing here touches the terminal.
#pragma once

#include <string>

#if defined(__GNUC__)
#define GORBEL_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define GORBEL_PRINTF_FORMAT(fmt, args)
#endif

// printf-style formatting into a string, so that a screen can be built whole.
std::string formatText(const char* format, ...) GORBEL_PRINTF_FORMAT(1, 2);

// `character` with a-z turned into A-Z; every other byte, 128 to 255 included,
// is left as it is.
constexpr char upperCaseAscii(char character) {
    return character >= 'a' && character <= 'z' ? static_cast<char>(character - 'a' + 'A')
                                                : character;
}
