/*
 * Turns a file into the bytes of CPC tape records and reads such bytes back, with free functions
 * that share nothing but constants. For writing, cutIntoBlocks gives one header per block,
 * encodeBlockHeader lays each out as 64 bytes, and recordBytes wraps a header or a block's data in
 * segments with their CRCs. For reading, the pulse decoder calls tapeCrcHolds on each segment and
 * decodeBlockHeader on a header record, to learn how many data segments follow. The name functions
 * convert between text, the fixed field and the escaped form of listings.
 */
#include "tape/tape_records.hpp"

#include <algorithm>

#include "console/hex_parse.hpp"
#include "header/amsdos_header.hpp"

namespace {

constexpr std::uint16_t CRC_POLYNOMIAL = 0x1021;
constexpr std::uint8_t FLAG_SET = 0xFF;
constexpr std::uint8_t TRAILER_BYTE = 0xFF;

void putWord(std::span<std::uint8_t> bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

std::uint16_t word(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// `part` must not exceed 256 bytes, as it is copied into a fixed array. The CRC is taken over the
// whole padded segment, so the zeros after a short part count in it.
void appendSegment(std::vector<std::uint8_t>& record, std::span<const std::uint8_t> part) {
    TapeSegment segment{};
    std::copy(part.begin(), part.end(), segment.begin());
    const TapeCrcBytes crc = tapeCrcBytes(tapeCrc(segment));
    record.insert(record.end(), segment.begin(), segment.end());
    record.insert(record.end(), crc.begin(), crc.end());
}

}  // namespace

bool checkTapeName(std::string_view name, TapeNameFault& fault) {
    if (name.empty()) {
        fault = {TapeNameFaultKind::Empty};
        return false;
    }
    if (name.size() > TAPE_NAME_SIZE) {
        fault = {TapeNameFaultKind::TooLong, name.size()};
        return false;
    }
    // Bytes from 0x80 up fail whether char is signed or not: as negative values they are below
    // 0x20, as positive ones above 0x7E.
    const bool printable = std::all_of(name.begin(), name.end(), [](char character) {
        return character >= 0x20 && character <= 0x7E;
    });
    if (!printable) {
        fault = {TapeNameFaultKind::Unprintable, name.size()};
        return false;
    }
    return true;
}

std::array<std::uint8_t, TAPE_NAME_SIZE> tapeNameField(std::string_view name) {
    std::array<std::uint8_t, TAPE_NAME_SIZE> field{};
    const std::size_t size = std::min(name.size(), TAPE_NAME_SIZE);
    for (std::size_t i = 0; i < size; ++i) field[i] = static_cast<std::uint8_t>(name[i]);
    return field;
}

std::string tapeNameText(std::span<const std::uint8_t, TAPE_NAME_SIZE> field) {
    // A name of 16 characters leaves no 0x00 in the field; the search then stops at the end and
    // all 16 are taken.
    const auto end = std::find(field.begin(), field.end(), 0);
    return std::string(field.begin(), end);
}

std::string shownTapeName(std::string_view name) {
    if (!name.starts_with('#')) return escapedText(name);
    return escapedByte('#') + escapedText(name.substr(1));
}

std::string tapeNameOfShown(std::string_view text) {
    std::string name;
    for (std::size_t at = 0; at < text.size();) {
        std::uint8_t byte = 0;
        // On success the call must have moved `at` past the escape, since only the other branch
        // advances it here.
        if (readEscapedByte(text, at, byte)) {
            name.push_back(static_cast<char>(byte));
        } else {
            name.push_back(text[at++]);
        }
    }
    return name;
}

std::uint16_t tapeCrc(std::span<const std::uint8_t> bytes) {
    // A byte at a time: the table holds what the eight shifts of each top byte give.
    static constexpr std::array<std::uint16_t, 256> TABLE = [] {
        std::array<std::uint16_t, 256> table{};
        for (unsigned top = 0; top < 256; ++top) {
            // For top byte 0x01, seven shifts bring 0x0100 to 0x8000, and the eighth carries out
            // and leaves 0x1021, the entry for 1.
            auto crc = static_cast<std::uint16_t>(top << 8);
            for (int bit = 0; bit < 8; ++bit) {
                const bool carry = (crc & 0x8000) != 0;
                crc = static_cast<std::uint16_t>(crc << 1);
                if (carry) crc = static_cast<std::uint16_t>(crc ^ CRC_POLYNOMIAL);
            }
            table[top] = crc;
        }
        return table;
    }();
    std::uint16_t crc = 0xFFFF;
    for (const std::uint8_t byte : bytes) {
        // The byte leaving at the top, mixed with the input byte, picks the entry. A first byte of
        // 0x00 picks entry 0xFF (0x1EF0), so the value goes from 0xFFFF to 0xE1F0.
        crc = static_cast<std::uint16_t>(crc << 8 ^ TABLE[(crc >> 8 ^ byte) & 0xFF]);
    }
    return static_cast<std::uint16_t>(~crc);
}

TapeCrcBytes tapeCrcBytes(std::uint16_t crc) {
    return {static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc & 0xFF)};
}

bool tapeCrcHolds(std::span<const std::uint8_t> segment, std::span<const std::uint8_t> stored) {
    const TapeCrcBytes crc = tapeCrcBytes(tapeCrc(segment));
    // The size is compared first because std::equal reads two bytes of `stored` without checking
    // its end.
    return stored.size() == crc.size() && std::equal(crc.begin(), crc.end(), stored.begin());
}

std::array<std::uint8_t, TAPE_HEADER_SIZE> encodeBlockHeader(const TapeBlockHeader& header) {
    std::array<std::uint8_t, TAPE_HEADER_SIZE> bytes{};
    std::copy(header.name.begin(), header.name.end(), bytes.begin());
    bytes[BLOCK_NUMBER_OFFSET] = header.blockNumber;
    bytes[LAST_BLOCK_OFFSET] = header.last ? FLAG_SET : 0;
    bytes[FILE_TYPE_OFFSET] = header.fileType;
    putWord(bytes, DATA_LENGTH_OFFSET, header.dataLength);
    putWord(bytes, LOAD_ADDRESS_OFFSET, header.loadAddress);
    bytes[FIRST_BLOCK_OFFSET] = header.first ? FLAG_SET : 0;
    putWord(bytes, LOGICAL_LENGTH_OFFSET, header.logicalLength);
    putWord(bytes, EXEC_ADDRESS_OFFSET, header.execAddress);
    return bytes;
}

TapeBlockHeader decodeBlockHeader(std::span<const std::uint8_t> bytes) {
    TapeBlockHeader header;
    std::copy(bytes.begin(), bytes.begin() + TAPE_NAME_SIZE, header.name.begin());
    header.blockNumber = bytes[BLOCK_NUMBER_OFFSET];
    // Any value but 0 counts as set, though encodeBlockHeader writes only 0xFF.
    header.last = bytes[LAST_BLOCK_OFFSET] != 0;
    header.fileType = bytes[FILE_TYPE_OFFSET];
    header.dataLength = word(bytes, DATA_LENGTH_OFFSET);
    header.loadAddress = word(bytes, LOAD_ADDRESS_OFFSET);
    header.first = bytes[FIRST_BLOCK_OFFSET] != 0;
    header.logicalLength = word(bytes, LOGICAL_LENGTH_OFFSET);
    header.execAddress = word(bytes, EXEC_ADDRESS_OFFSET);
    return header;
}

std::vector<TapeBlockHeader> cutIntoBlocks(const TapeFile& file) {
    // Rounded up: 5000 bytes give 3 blocks, of 2048, 2048 and 904 bytes.
    const std::size_t count =
        std::max<std::size_t>(1, (file.bytes.size() + TAPE_BLOCK_SIZE - 1) / TAPE_BLOCK_SIZE);
    std::vector<TapeBlockHeader> blocks(count);
    for (std::size_t i = 0; i < count; ++i) {
        TapeBlockHeader& block = blocks[i];
        block.name = tapeNameField(file.name);
        block.blockNumber = static_cast<std::uint8_t>(i + 1);
        block.last = i + 1 == count;
        block.fileType = file.fileType;
        block.dataLength = static_cast<std::uint16_t>(std::min(
            TAPE_BLOCK_SIZE, file.bytes.size() - std::min(file.bytes.size(), i * TAPE_BLOCK_SIZE)));
        // The cast wraps the address: from 0xF000, the third block loads at 0x0000.
        block.loadAddress = static_cast<std::uint16_t>(file.loadAddress + i * TAPE_BLOCK_SIZE);
        block.first = i == 0;
        block.logicalLength = static_cast<std::uint16_t>(file.bytes.size());
        block.execAddress = file.execAddress;
    }
    return blocks;
}

std::vector<std::uint8_t> recordBytes(std::uint8_t sync, std::span<const std::uint8_t> content) {
    std::vector<std::uint8_t> record{sync};
    std::size_t at = 0;
    // The body runs once even for empty content, which gives a segment of zeros. A 64-byte header
    // makes 263 bytes: sync, 256, CRC and trailer.
    do {
        const std::size_t size = std::min(TAPE_SEGMENT_SIZE, content.size() - at);
        appendSegment(record, content.subspan(at, size));
        at += size;
    } while (at < content.size());
    record.insert(record.end(), TAPE_TRAILER_BYTES, TRAILER_BYTE);
    return record;
}
