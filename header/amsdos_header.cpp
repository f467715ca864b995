/*
 * Builds a file header in a caller's 128-byte array, and reads, checks and judges one found at the
 * start of a file. Building clears the array, writes the fields, then sums the bytes before the
 * checksum and stores that sum last. Reading goes the other way: the leading bytes are copied into
 * a zeroed array and accepted only if the same sum matches the stored word. The length is held
 * twice, in 16 bits and in 24, and the wider one is preferred when it is not 0.
 */
#include "header/amsdos_header.hpp"

#include <algorithm>

namespace {

constexpr std::size_t USER_OFFSET = 0;
constexpr std::size_t NAME_OFFSET = 1;
constexpr std::size_t NAME_SIZE = 8;
constexpr std::size_t EXTENSION_OFFSET = 9;
constexpr std::size_t EXTENSION_SIZE = 3;
constexpr std::size_t REAL_LENGTH_OFFSET = 64;
// Also the end of the summed range: the checksum word is not part of its own sum.
constexpr std::size_t CHECKSUM_OFFSET = 67;

// The characters of a name that its name field never takes: the dot and extension of an 8.3 name.
constexpr std::size_t NAME_SUFFIX_SIZE = 4;

std::uint8_t byteOf(std::uint32_t value, unsigned shift) {
    return static_cast<std::uint8_t>((value >> shift) & 0xFFu);
}

// Bits 16 and up of the value are dropped: 0x14000 is stored as 00 40.
void putWord(AmsdosHeader& header, std::size_t offset, std::uint32_t value) {
    header[offset] = byteOf(value, 0);
    header[offset + 1] = byteOf(value, 8);
}

std::uint32_t getWord(const AmsdosHeader& header, std::size_t offset) {
    return static_cast<std::uint32_t>(header[offset]) |
           (static_cast<std::uint32_t>(header[offset + 1]) << 8);
}

// Checks no bounds: the caller must cut the text to its field first.
void copyName(AmsdosHeader& header, std::string_view text, std::size_t offset) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        header[offset + i] = static_cast<std::uint8_t>(text[i]);
    }
}

// The fourth character from the end is dropped whatever it is. ABC.BAS has 7 characters, so 3 go
// to the name and BAS to the extension; the rest of the name field keeps the zeros of the cleared
// header.
void putName(AmsdosHeader& header, std::string_view cpcName) {
    // Names shorter than the rule expects fill only the extension, left-aligned; longer
    // names are cut to the fields so that nothing lands beyond byte 11.
    if (cpcName.size() < NAME_SUFFIX_SIZE) {
        copyName(header, cpcName, EXTENSION_OFFSET);
        return;
    }
    const std::size_t nameLength = std::min(cpcName.size() - NAME_SUFFIX_SIZE, NAME_SIZE);
    copyName(header, cpcName.substr(0, nameLength), NAME_OFFSET);
    copyName(header, cpcName.substr(cpcName.size() - EXTENSION_SIZE), EXTENSION_OFFSET);
}

}  // namespace

int buildHeader(AmsdosHeader& header, std::uint8_t user, std::uint8_t fileType,
                std::uint16_t loadAddress, std::uint16_t execAddress, std::string_view cpcName,
                std::uint32_t length) {
    // Must come first: bytes that no field writes count in the checksum too.
    header.fill(0);

    // For 65536 this word is 0, and only the third byte of the real length, 1, tells the file from
    // an empty one.
    putWord(header, LOGICAL_LENGTH_OFFSET, length);
    putWord(header, REAL_LENGTH_OFFSET, length);
    // Bits 16-23 of the length: non-zero only for a DOS file of 65536 bytes.
    header[REAL_LENGTH_OFFSET + 2] = byteOf(length, 16);

    header[USER_OFFSET] = user;
    putName(header, cpcName);
    header[FILE_TYPE_OFFSET] = fileType;
    putWord(header, LOAD_ADDRESS_OFFSET, loadAddress);
    putWord(header, EXEC_ADDRESS_OFFSET, execAddress);

    // Summed once every field is in place; a later change to bytes 0 to 66 would break the match.
    const int sum = headerChecksum(header);
    putWord(header, CHECKSUM_OFFSET, static_cast<std::uint32_t>(sum));
    return sum;
}

int headerChecksum(const AmsdosHeader& header) {
    int sum = 0;
    for (std::size_t offset = 0; offset < CHECKSUM_OFFSET; ++offset) {
        sum += header[offset];
    }
    return sum;
}

AmsdosHeaderFields decodeHeader(const AmsdosHeader& header) {
    AmsdosHeaderFields fields;
    fields.user = header[USER_OFFSET];
    fields.fileType = header[FILE_TYPE_OFFSET];
    fields.loadAddress = getWord(header, LOAD_ADDRESS_OFFSET);
    fields.logicalLength = getWord(header, LOGICAL_LENGTH_OFFSET);
    fields.execAddress = getWord(header, EXEC_ADDRESS_OFFSET);
    fields.checksum = getWord(header, CHECKSUM_OFFSET);
    return fields;
}

bool verifyHeader(const AmsdosHeader& header) {
    // The sum of 67 bytes never exceeds 16 bits, so comparing it whole with the stored
    // word gives the same verdict as comparing low 16 bits.
    return static_cast<std::uint32_t>(headerChecksum(header)) == decodeHeader(header).checksum;
}

std::uint32_t headerRealLength(const AmsdosHeader& header) {
    return getWord(header, REAL_LENGTH_OFFSET) |
           (static_cast<std::uint32_t>(header[REAL_LENGTH_OFFSET + 2]) << 16);
}

std::uint32_t headerFileLength(const AmsdosHeader& header) {
    const std::uint32_t realLength = headerRealLength(header);
    // A real length of 65536 is returned whole although its logical length reads 0; a header that
    // fills only the logical length still gives that one.
    return realLength != 0 ? realLength : decodeHeader(header).logicalLength;
}

std::optional<AmsdosHeader> leadingHeader(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < HEADER_RULE_SIZE) return std::nullopt;
    // Zeroed so that a file of 69 to 127 bytes leaves 0 in the bytes it lacks.
    AmsdosHeader header{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), HEADER_SIZE), header.begin());
    // An all-zero start passes, as its sum 0 equals the stored 0; isBlankHeader tells that case
    // apart.
    if (!verifyHeader(header)) return std::nullopt;
    return header;
}

std::span<const std::uint8_t> bytesPastHeader(std::span<const std::uint8_t> bytes) {
    // The size is tested first because subspan past the end is undefined.
    return bytes.size() > HEADER_SIZE ? bytes.subspan(HEADER_SIZE) : bytes.last(0);
}

bool isBlankHeader(const AmsdosHeader& header) {
    return std::all_of(header.begin(), header.begin() + HEADER_RULE_SIZE,
                       [](std::uint8_t byte) { return byte == 0; });
}

HeaderOddity headerOddity(const AmsdosHeader& header) {
    constexpr std::size_t unusedFirst = EXTENSION_OFFSET + EXTENSION_SIZE;
    constexpr std::size_t unusedEnd = 16;
    const auto nameEnd = header.begin() + unusedFirst;
    // A 0 byte is not counted, since putName leaves zeros after a short name.
    const bool control = std::any_of(header.begin() + NAME_OFFSET, nameEnd, [](std::uint8_t byte) {
        return (byte >= 0x01 && byte < 0x20) || byte == 0x7F;
    });
    // Tested first, so a name with both oddities is reported as this one.
    if (control) return HeaderOddity::ControlCharacter;
    const bool dot = std::find(header.begin() + NAME_OFFSET, nameEnd, '.') != nameEnd;
    const bool spill = std::any_of(nameEnd, header.begin() + unusedEnd,
                                   [](std::uint8_t byte) { return byte != 0; });
    return dot || spill ? HeaderOddity::NotEightThree : HeaderOddity::None;
}
