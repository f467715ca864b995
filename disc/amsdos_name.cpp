/*
 * Converts between the name a user writes and the 11 space-padded bytes of a directory entry, and
 * matches those bytes against wildcard patterns. Strict parsing checks the characters before the
 * lengths, and the lenient form only upper-cases first. The shown form goes the other way,
 * escaping what would be ambiguous, and the pattern reader understands those escapes. A pattern is
 * split into parts, then laid out twice, as written and upper-cased, so that matching is a plain
 * comparison by position. Readers that fail report through a NameFault and leave the caller's
 * result untouched.
 */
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

// Stops at the first bad character. A lower-case letter gets its own fault, so a caller can tell
// it from a character that no change of case would make valid.
bool checkCharacters(std::string_view name, NameFault& fault) {
    for (const char signedCharacter : name) {
        // Unsigned, so that bytes from 0x80 up compare as above 0x7E and the fault carries their
        // real value.
        const auto character = static_cast<std::uint8_t>(signedCharacter);
        if (character >= 'a' && character <= 'z') {
            fault = {NameFaultKind::LowerCase, character};
            return false;
        }
        if (character < 0x21 || character > 0x7E ||
            FORBIDDEN.find(signedCharacter) != std::string_view::npos) {
            fault = {NameFaultKind::Forbidden, character};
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
    // Does no bounds check: it relies on ShownName having room for the longest form of all 11
    // bytes.
    const auto write = [&room, &length](std::string_view text) {
        std::copy(text.begin(), text.end(), room.begin() + static_cast<std::ptrdiff_t>(length));
        length += text.size();
    };
    while (!part.empty() && part.back() == ' ') part = part.first(part.size() - 1);
    for (const std::uint8_t character : part) {
        // Doubled, so that a name holding the characters \x41 is not read back as the single byte
        // 0x41.
        if (character == '\\') {
            // Only trailing spaces were dropped above; one inside a part, as in "A B", reaches the
            // next branch and is escaped.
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
    // An extension that wrote nothing leaves length at dot + 1, and the dot is then cut off:
    // "PROG" and not "PROG.".
    return {room.data(), length == dot + 1 ? dot : length};
}

}  // namespace

bool parseAmsdosName(std::string_view name, AmsdosName& field, NameFault& fault) {
    const std::size_t dot = name.find('.');
    const std::string_view base = name.substr(0, dot);
    const std::string_view extension =
        dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    // The dot is itself forbidden, so a second one, as in "A.B.C", is found in the extension and
    // refused here.
    if (!checkCharacters(base, fault) || !checkCharacters(extension, fault)) return false;
    if (base.empty()) {
        fault = {NameFaultKind::Empty};
        return false;
    }
    if (base.size() > NAME_SIZE) {
        fault = {NameFaultKind::NameTooLong};
        return false;
    }
    if (extension.size() > field.size() - NAME_SIZE) {
        fault = {NameFaultKind::ExtensionTooLong};
        return false;
    }
    // Written only once all checks have passed; the fill supplies the padding that the two copies
    // leave in place.
    field.fill(' ');
    std::copy(base.begin(), base.end(), field.begin());
    std::copy(extension.begin(), extension.end(), field.begin() + NAME_SIZE);
    return true;
}

bool amsdosNameFromText(std::string_view text, AmsdosName& field, NameFault& fault) {
    std::string upper(text);
    // Only a-z: the 8-bit bytes of a code page are refused as they are.
    for (char& character : upper) character = upperCaseAscii(character);
    return parseAmsdosName(upper, field, fault);
}

std::string amsdosNameText(const AmsdosName& field) {
    ShownName room;
    // Copied into a string because the view points into the local room.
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
    // Not limited while reading; fillPart refuses a part that is too long.
    std::vector<PatternByte> bytes;
    bool starred = false;
};

bool readPatternParts(std::string_view text, PatternPart& name, PatternPart& extension,
                      bool& dotSeen, NameFault& fault) {
    PatternPart* part = &name;
    // The loop has no step of its own: each branch moves `at`, the escape branch through
    // readEscapedByte.
    for (std::size_t at = 0; at < text.size();) {
        PatternByte next;
        const char character = text[at];
        if (character == '.') {
            if (dotSeen) {
                fault = {NameFaultKind::SeveralDots};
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
                fault = {NameFaultKind::LoneBackslash};
                return false;
            }
        } else {
            next.any = character == '?' || character == '*';
            next.byte = static_cast<std::uint8_t>(character);
            ++at;
        }
        // Tested before the flag is set below, so the star itself is accepted and whatever follows
        // it in the same part is refused: "A*B" fails, "A*.B" does not.
        if (part->starred) {
            fault = {NameFaultKind::AfterStar};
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
    // A star counts as one position, so "ABCDEFGH*" has 9 and is too long for a name.
    if (part.bytes.size() > count) return false;
    for (std::size_t index = 0; index < count; ++index) {
        const bool inPart = index < part.bytes.size();
        // For "A*" the star is position 1 and positions 2 to 7 take the part's starred flag; for
        // "A" they must be spaces.
        const PatternByte byte = inPart ? part.bytes[index] : PatternByte{' ', false, part.starred};
        // An escaped byte stays as given in both layouts: \x61 matches only 0x61, never "A".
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

bool readNamePattern(std::string_view text, NamePattern& pattern, NameFault& fault) {
    PatternPart name;
    PatternPart extension;
    bool dotSeen = false;
    if (!readPatternParts(text, name, extension, dotSeen, fault)) return false;
    if (name.bytes.empty()) {
        fault = {NameFaultKind::Empty};
        return false;
    }
    // CP/M's `*` alone has a blank extension; here it means every file, as `*.*`.
    if (!dotSeen && name.starred && name.bytes.size() == 1) extension = name;
    // Built aside, so that a fault in either part leaves the caller's pattern as it was.
    NamePattern read;
    for (const bool upperCase : {false, true}) {
        AmsdosPattern& into = upperCase ? read.upperCased : read.asWritten;
        if (!fillPart(name, NAME_SIZE, 0, upperCase, into)) {
            fault = {NameFaultKind::NameTooLong};
            return false;
        }
        if (!fillPart(extension, into.bytes.size() - NAME_SIZE, NAME_SIZE, upperCase, into)) {
            fault = {NameFaultKind::ExtensionTooLong};
            return false;
        }
    }
    pattern = read;
    return true;
}

// Each layout must match as a whole: "Prog" finds "Prog" and "PROG", but not "prog".
bool matchesPattern(const NamePattern& pattern, const AmsdosName& name) {
    return matchesOne(pattern.asWritten, name) || matchesOne(pattern.upperCased, name);
}

std::string headerNameField(const AmsdosName& name) {
    const std::string field(name.begin(), name.end());
    return field.substr(0, AMSDOS_NAME_LENGTH) + "." + field.substr(AMSDOS_NAME_LENGTH);
}

std::string discFileNameOf(std::string_view name, std::uint8_t fileType) {
    AmsdosName field{};
    NameFault fault;
    // A refusal here is no error: the fault is dropped and the name is cut to fit below, so
    // "TOOLONGNAME.BIN" of type 2 becomes "TOOLONGN.BIN".
    if (name.find('.') != std::string_view::npos && amsdosNameFromText(name, field, fault)) {
        return amsdosNameText(field);
    }
    // Without a dot, find gives npos and the minimum is 8; substr accepts a shorter name.
    std::string shown(name.substr(0, std::min(name.find('.'), AMSDOS_NAME_LENGTH)));
    for (char& character : shown) character = upperCaseAscii(character);
    // If only spaces are left, npos + 1 wraps to 0 and the whole text is erased.
    shown.erase(shown.find_last_not_of(' ') + 1);
    // Bits 1 to 3 hold the contents; the shift drops bit 0, so types 0 and 1 both give BAS.
    const unsigned contents = (fileType >> 1) & 0x07;
    if (contents == 0) return shown + ".BAS";
    // Compares the whole type byte, not just the contents bits.
    return fileType == ASCII_FILE_TYPE ? shown : shown + ".BIN";
}
