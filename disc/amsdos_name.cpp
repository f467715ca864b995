#include "disc/amsdos_name.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "console/hex_parse.hpp"
#include "console/text_format.hpp"
#include "header/amsdos_header.hpp"

namespace {

constexpr std::size_t NAME_SIZE = 8;
constexpr std::string_view FORBIDDEN = "<>.,;:=?*[]|";

// A character shown in a message: itself when printable, its code otherwise.
std::string shownCharacter(std::uint8_t character, bool english) {
    if (character < 0x21 || character > 0x7E) return "0x" + hexByteText(character);
    const std::string text(1, static_cast<char>(character));
    return english ? "'" + text + "'" : "« " + text + " »";
}

bool checkCharacters(std::string_view name, std::string& reason) {
    for (const char signedCharacter : name) {
        const auto character = static_cast<std::uint8_t>(signedCharacter);
        if (character >= 'a' && character <= 'z') {
            reason = "minuscule " + shownCharacter(character, false) + " dans le nom/lower case " +
                     shownCharacter(character, true) + " in the name";
            return false;
        }
        if (character < 0x21 || character > 0x7E ||
            FORBIDDEN.find(signedCharacter) != std::string_view::npos) {
            reason = "caractère " + shownCharacter(character, false) +
                     " interdit dans un nom/character " + shownCharacter(character, true) +
                     " not allowed in a name";
            return false;
        }
    }
    return true;
}

// Room for a name as shown: each of its 11 bytes escaped (4 characters), and the dot.
using ShownName = std::array<char, 4 * 11 + 1>;

// Writes one part of a name at `room[length]`, its padding dropped, each byte in its
// shown form, and moves `length` past it.
void writeShownPart(ShownName& room, std::size_t& length, std::span<const std::uint8_t> part) {
    const auto write = [&room, &length](std::string_view text) {
        std::copy(text.begin(), text.end(), room.begin() + static_cast<std::ptrdiff_t>(length));
        length += text.size();
    };
    while (!part.empty() && part.back() == ' ') part = part.first(part.size() - 1);
    for (const std::uint8_t character : part) {
        if (character == '\\') {
            write("\\\\");
        } else if (character < 0x21 || character > 0x7E || character == '.') {
            write(escapedByte(character));
        } else {
            room[length++] = static_cast<char>(character);
        }
    }
}

// The name as amsdosNameText shows it, written in `room`: a damaged directory shows
// hundreds of names, which are made without an allocation.
std::string_view shownName(const AmsdosName& field, ShownName& room) {
    const std::span<const std::uint8_t> whole(field);
    std::size_t length = 0;
    writeShownPart(room, length, whole.first(NAME_SIZE));
    const std::size_t dot = length;
    room[length++] = '.';
    writeShownPart(room, length, whole.subspan(NAME_SIZE));
    return {room.data(), length == dot + 1 ? dot : length};
}

}  // namespace

bool parseAmsdosName(std::string_view name, AmsdosName& field, std::string& reason) {
    const std::size_t dot = name.find('.');
    const std::string_view base = name.substr(0, dot);
    const std::string_view extension =
        dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    if (!checkCharacters(base, reason) || !checkCharacters(extension, reason)) return false;
    if (base.empty()) {
        reason = "nom vide/empty name";
        return false;
    }
    if (base.size() > NAME_SIZE) {
        reason = "nom de plus de 8 caractères/name longer than 8 characters";
        return false;
    }
    if (extension.size() > field.size() - NAME_SIZE) {
        reason = "extension de plus de 3 caractères/extension longer than 3 characters";
        return false;
    }
    field.fill(' ');
    std::copy(base.begin(), base.end(), field.begin());
    std::copy(extension.begin(), extension.end(), field.begin() + NAME_SIZE);
    return true;
}

bool amsdosNameFromText(std::string_view text, AmsdosName& field, std::string& reason) {
    std::string upper(text);
    // Only a-z: the 8-bit bytes of a code page are refused as they are.
    for (char& character : upper) character = upperCaseAscii(character);
    return parseAmsdosName(upper, field, reason);
}

std::string amsdosNameText(const AmsdosName& field) {
    ShownName room;
    return std::string(shownName(field, room));
}

bool isShownAs(const AmsdosName& field, std::string_view shown) {
    ShownName room;
    return shownName(field, room) == shown;
}

namespace {

// One byte of a pattern as written: a byte, escaped or not, or any byte.
struct PatternByte {
    std::uint8_t byte = ' ';
    bool escaped = false;  // written \xNN or \\: never upper-cased
    bool any = false;
};

// One part of a pattern (name or extension) as read, and whether `*` closed it.
struct PatternPart {
    std::vector<PatternByte> bytes;
    bool starred = false;
};

bool readPatternParts(std::string_view text, PatternPart& name, PatternPart& extension,
                      bool& dotSeen, std::string& reason) {
    PatternPart* part = &name;
    for (std::size_t at = 0; at < text.size();) {
        PatternByte next;
        const char character = text[at];
        if (character == '.') {
            if (dotSeen) {
                reason = "plus d'un point/more than one dot";
                return false;
            }
            dotSeen = true;
            part = &extension;
            ++at;
            continue;
        }
        if (character == '\\') {
            next.escaped = true;
            if (!readEscapedByte(text, at, next.byte)) {
                reason = "\\ sans \\\\ ni \\xNN/\\ without \\\\ or \\xNN";
                return false;
            }
        } else {
            next.any = character == '?' || character == '*';
            next.byte = static_cast<std::uint8_t>(character);
            ++at;
        }
        if (part->starred) {
            reason =
                "rien après * dans le nom ou l'extension/nothing after * in the name or "
                "the extension";
            return false;
        }
        part->starred = !next.escaped && character == '*';
        part->bytes.push_back(next);
    }
    return true;
}

// Fills `count` positions of `pattern` from `at` with `part`, padded with spaces or,
// after `*`, with any byte.
bool fillPart(const PatternPart& part, std::size_t count, std::size_t at, bool upperCase,
              AmsdosPattern& pattern) {
    if (part.bytes.size() > count) return false;
    for (std::size_t index = 0; index < count; ++index) {
        const bool inPart = index < part.bytes.size();
        const PatternByte byte = inPart ? part.bytes[index] : PatternByte{' ', false, part.starred};
        const bool fold = upperCase && !byte.escaped;
        pattern.anyByte[at + index] = byte.any;
        pattern.bytes[at + index] =
            fold ? static_cast<std::uint8_t>(upperCaseAscii(static_cast<char>(byte.byte)))
                 : byte.byte;
    }
    return true;
}

bool matchesOne(const AmsdosPattern& pattern, const AmsdosName& name) {
    for (std::size_t index = 0; index < name.size(); ++index) {
        if (!pattern.anyByte[index] && pattern.bytes[index] != name[index]) return false;
    }
    return true;
}

}  // namespace

bool holdsWildcard(std::string_view text) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '\\') {
            ++at;  // the escaped byte, or the x of \xNN, whose digits are no wildcard
        } else if (text[at] == '?' || text[at] == '*') {
            return true;
        }
    }
    return false;
}

bool readNamePattern(std::string_view text, NamePattern& pattern, std::string& reason) {
    PatternPart name;
    PatternPart extension;
    bool dotSeen = false;
    if (!readPatternParts(text, name, extension, dotSeen, reason)) return false;
    if (name.bytes.empty()) {
        reason = "nom vide/empty name";
        return false;
    }
    // CP/M's `*` alone has a blank extension; here it means every file, as `*.*`.
    if (!dotSeen && name.starred && name.bytes.size() == 1) extension = name;
    NamePattern read;
    for (const bool upperCase : {false, true}) {
        AmsdosPattern& into = upperCase ? read.upperCased : read.asWritten;
        if (!fillPart(name, NAME_SIZE, 0, upperCase, into)) {
            reason = "nom de plus de 8 caractères/name longer than 8 characters";
            return false;
        }
        if (!fillPart(extension, into.bytes.size() - NAME_SIZE, NAME_SIZE, upperCase, into)) {
            reason = "extension de plus de 3 caractères/extension longer than 3 characters";
            return false;
        }
    }
    pattern = read;
    return true;
}

bool matchesPattern(const NamePattern& pattern, const AmsdosName& name) {
    return matchesOne(pattern.asWritten, name) || matchesOne(pattern.upperCased, name);
}

std::string notAnAmsdosName(std::string_view text, const std::string& reason) {
    return std::string(text) + " : pas un nom Amsdos/no AMSDOS name (" + reason + ")";
}

std::string headerNameField(const AmsdosName& name) {
    const std::string field(name.begin(), name.end());
    return field.substr(0, AMSDOS_NAME_LENGTH) + "." + field.substr(AMSDOS_NAME_LENGTH);
}

std::string discFileNameOf(std::string_view name, std::uint8_t fileType) {
    AmsdosName field{};
    std::string reason;
    if (name.find('.') != std::string_view::npos && amsdosNameFromText(name, field, reason)) {
        return amsdosNameText(field);
    }
    std::string shown(name.substr(0, std::min(name.find('.'), AMSDOS_NAME_LENGTH)));
    for (char& character : shown) character = upperCaseAscii(character);
    shown.erase(shown.find_last_not_of(' ') + 1);
    const unsigned contents = (fileType >> 1) & 0x07;
    if (contents == 0) return shown + ".BAS";
    return fileType == ASCII_FILE_TYPE ? shown : shown + ".BIN";
}
