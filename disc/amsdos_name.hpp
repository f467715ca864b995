// The AMSDOS name rules: a file's name as its directory entries hold it, read from
// what a user writes and shown in a form the lookups take back, and the CP/M
// wildcards that name several files at once. Pure.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// A file's name as its directory entries hold it: 8 bytes of name and 3 of
// extension, padded with spaces, bit 7 (the attributes) clear.
using AmsdosName = std::array<std::uint8_t, 11>;

// Why a text is no AMSDOS name, or no pattern of names: a lower-case letter or a
// character no name holds (`character`), an empty name, a name or an extension
// too long, more than one dot, a backslash that starts no escape, a byte after `*`.
enum class NameFaultKind {
    None,
    LowerCase,
    Forbidden,
    Empty,
    NameTooLong,
    ExtensionTooLong,
    SeveralDots,
    LoneBackslash,
    AfterStar
};
struct NameFault {
    NameFaultKind kind = NameFaultKind::None;
    std::uint8_t character = 0;
};

// Reads `name` ("NAME.EXT", "NAME." or "NAME") as an AMSDOS name: upper case, 1 to 8
// characters of name, an optional dot and 0 to 3 of extension, none below 0x21 or
// above 0x7E and none of < > . , ; : = ? * [ ] |. Returns false with the fault, and
// `field` unchanged, otherwise.
bool parseAmsdosName(std::string_view name, AmsdosName& field, NameFault& fault);

// Reads `text` as parseAmsdosName does after upper-casing a-z: for a PC file name (its
// last component) or a name the user asks for. Returns false with the fault otherwise.
bool amsdosNameFromText(std::string_view text, AmsdosName& field, NameFault& fault);

// The 8 bytes of a name before its extension.
inline constexpr std::size_t AMSDOS_NAME_LENGTH = 8;

// Returns the name field of the AMSDOS header of the file `name`: its 8 + 3 bytes,
// padded with spaces, as "NAME    .EXT", the form buildHeader's position rule splits.
std::string headerNameField(const AmsdosName& name);

// Returns the name that a file named `name` elsewhere (on a tape), of `fileType`,
// takes on a disc, as `--disc --put` takes a PC file's name, so that `RUN"NAME` finds
// it there: a name with a dot that is an AMSDOS name (`prog.bin`, as a disc gives it
// to a tape) as AMSDOS holds it, upper-cased, with no second extension; any other,
// up to its first dot, its first 8 characters, a-z upper-cased, spaces after them
// left off, and the extension of its contents: BAS for BASIC (contents 0, protected
// or not), none for ASCII (ASCII_FILE_TYPE), else BIN.
std::string discFileNameOf(std::string_view name, std::uint8_t fileType);

// Returns the name as --cat shows it and the lookups take it back: "NAME.EXT", or
// "NAME" for an empty extension, the spaces that pad each part dropped. A byte that a
// shell or a terminal could not pass as it is (below 0x21, above 0x7E) and a dot inside
// a part are written \xNN (two upper-case hexadecimal digits), a backslash \\; every
// other byte is itself. No two names are shown alike.
std::string amsdosNameText(const AmsdosName& field);

// True when amsdosNameText shows `field` as `shown`; the text is not made.
bool isShownAs(const AmsdosName& field, std::string_view shown);

// A CP/M name pattern: for each of the 11 bytes of an AmsdosName, the byte it must
// be, or any byte (`?`, or a position that `*` covers).
struct AmsdosPattern {
    AmsdosName bytes{};
    std::array<bool, 11> anyByte{};
};

// The two ways a pattern names files, as a name does: as written (the form
// amsdosNameText shows) and upper-cased.
struct NamePattern {
    AmsdosPattern asWritten;
    AmsdosPattern upperCased;
};

// True when `text` holds a CP/M wildcard, `?` or `*`, outside an escape.
bool holdsWildcard(std::string_view text);

// Reads `text` as a CP/M pattern in the form amsdosNameText shows names (\xNN and
// \\ are one byte each, never a wildcard): the name and the extension, split at the
// first dot, each matched on its own, `?` for one byte, `*` for the rest of its part,
// a missing extension empty. `*` alone is `*.*`. Returns false with the fault, and
// `pattern` unchanged, for an empty name part, a part longer than 8 or 3, a second
// dot, a byte after `*` in its part, or a backslash that starts no escape.
bool readNamePattern(std::string_view text, NamePattern& pattern, NameFault& fault);

// True when `name` (bit 7 clear) matches `pattern` as written or upper-cased.
bool matchesPattern(const NamePattern& pattern, const AmsdosName& name);
