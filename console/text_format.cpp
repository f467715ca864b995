#include "console/text_format.hpp"

#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

namespace {

bool isControlByte(std::uint8_t byte) { return byte < 0x20 || (byte >= 0x7F && byte <= 0x9F); }

}  // namespace

// Gives 0 for a byte that starts no multi-byte sequence: ASCII, 80 to BF, C0 and C1 (overlong
// forms only), F5 and up.
std::size_t utf8LeadLength(std::uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

std::size_t utf8Length(std::string_view text) {
    if (text.empty()) return 0;
    const auto byte = [&text](std::size_t at) { return static_cast<std::uint8_t>(text[at]); };
    const std::uint8_t lead = byte(0);
    const std::size_t length = utf8LeadLength(lead);
    // The range of the byte after the lead that keeps out overlong forms (E0, F0),
    // surrogates (ED) and codes past U+10FFFF (F4).
    const std::uint8_t low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    const std::uint8_t high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    // The size is tested before byte(1) is read, so a lead byte ending the text gives 0. ED A0 80
    // (U+D800) fails because A0 is above 9F.
    if (length == 0 || text.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t at = 2; at < length; ++at) {
        if (byte(at) < 0x80 || byte(at) > 0xBF) return 0;
    }
    return length;
}

std::string formatText(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list again;
    va_copy(again, arguments);
    // Most texts are a line: formatted once, into room of a line's size, and only
    // a longer one a second time, into room of its own length.
    std::array<char, 256> line{};
    const int length = std::vsnprintf(line.data(), line.size(), format, arguments);
    va_end(arguments);
    std::string text;
    if (length > 0 && static_cast<std::size_t>(length) < line.size()) {
        text.assign(line.data(), static_cast<std::size_t>(length));
    } else if (length > 0) {
        text.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<std::size_t>(length));
    }
    va_end(again);
    return text;
}

std::string frenchCount(std::size_t count, std::string_view singular, std::string_view plural) {
    return std::to_string(count) + " " + std::string(count <= 1 ? singular : plural);
}

std::string englishCount(std::size_t count, std::string_view singular, std::string_view plural) {
    return std::to_string(count) + " " + std::string(count == 1 ? singular : plural);
}

std::string printableText(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t length = utf8Length(text.substr(at));
        if (length > 0) {
            // U+0080 to U+009F, the C1 controls written as UTF-8: C2 80 to C2 9F.
            const bool control = length == 2 && text[at] == '\xC2' &&
                                 static_cast<std::uint8_t>(text[at + 1]) <= 0x9F;
            shown.append(control ? std::string_view("?") : text.substr(at, length));
            at += length;
            continue;
        }
        // ASCII and bytes outside valid UTF-8 come here one at a time: a lone 9B becomes '?', a
        // lone E9 is copied as it is.
        const auto byte = static_cast<std::uint8_t>(text[at]);
        shown.push_back(isControlByte(byte) ? '?' : text[at]);
        ++at;
    }
    return shown;
}

std::string printableLine(std::string_view line) {
    // Only the last line end survives: "a\nb\n" gives "a?b\n".
    if (!line.ends_with('\n')) return printableText(line);
    line.remove_suffix(1);
    return printableText(line) + '\n';
}
