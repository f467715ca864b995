// The records of a CPC tape as the firmware's cassette manager writes them: a file
// cut into blocks of at most 2048 bytes, each block a header record (the 64-byte
// block header) and a data record, each record a sync byte, segments of 256 bytes
// followed by their CRC (high byte first), and a trailer of four 0xFF bytes.
//
// Two-byte fields of the block header are little-endian. Nothing here does I/O.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "header/amsdos_header.hpp"

inline constexpr std::size_t TAPE_BLOCK_SIZE = 2048;
inline constexpr std::size_t TAPE_SEGMENT_SIZE = 256;
inline constexpr std::size_t TAPE_MAX_SEGMENTS = TAPE_BLOCK_SIZE / TAPE_SEGMENT_SIZE;
inline constexpr std::size_t TAPE_HEADER_SIZE = 64;
inline constexpr std::size_t TAPE_NAME_SIZE = 16;
inline constexpr std::uint8_t TAPE_HEADER_SYNC = 0x2C;
inline constexpr std::uint8_t TAPE_DATA_SYNC = 0x16;
inline constexpr std::size_t TAPE_TRAILER_BYTES = 4;
// The file type of a binary file; an ASCII file's is ASCII_FILE_TYPE.
inline constexpr std::uint8_t TAPE_BINARY_TYPE = 0x02;

using TapeSegment = std::array<std::uint8_t, TAPE_SEGMENT_SIZE>;

// The fields of a block header record.
struct TapeBlockHeader {
    std::array<std::uint8_t, TAPE_NAME_SIZE> name{};  // padded with 0x00
    std::uint8_t blockNumber = 1;                     // byte 16, 1 for the first
    bool last = false;                                // byte 17
    std::uint8_t fileType = 0;                        // byte 18
    std::uint16_t dataLength = 0;                     // bytes 19-20
    std::uint16_t loadAddress = 0;                    // bytes 21-22: where this block goes
    bool first = false;                               // byte 23
    std::uint16_t logicalLength = 0;                  // bytes 24-25: the whole file's
    std::uint16_t execAddress = 0;                    // bytes 26-27
};

// A file to write to a tape.
struct TapeFile {
    std::string name;  // 1 to 16 characters (checkTapeName)
    std::uint8_t fileType = TAPE_BINARY_TYPE;
    std::uint16_t loadAddress = 0;
    std::uint16_t execAddress = 0;
    std::vector<std::uint8_t> bytes;  // at most CPC_ADDRESS_SPACE
};

// Why a text can name no file on tape: it is empty, longer than TAPE_NAME_SIZE
// (`length` characters), or holds a character outside printable ASCII.
enum class TapeNameFaultKind { None, Empty, TooLong, Unprintable };
struct TapeNameFault {
    TapeNameFaultKind kind = TapeNameFaultKind::None;
    std::size_t length = 0;
};

// True when `name` can name a file on tape: 1 to 16 characters, each printable ASCII
// (0x20 to 0x7E). False with the fault otherwise.
bool checkTapeName(std::string_view name, TapeNameFault& fault);

// `name` in the 16-byte field, padded with 0x00 (cut at 16 characters).
std::array<std::uint8_t, TAPE_NAME_SIZE> tapeNameField(std::string_view name);

// The name a field holds: its bytes up to the first 0x00.
std::string tapeNameText(std::span<const std::uint8_t, TAPE_NAME_SIZE> field);

// Returns `name` as the listings show it and a get takes it back: each byte outside
// printable ASCII (below 0x20, above 0x7E) written \xNN (escapedByte), a backslash
// as two, and a '#' that starts the name \x23, so that no line of a listing for
// scripts but its last starts with '#'; every other byte, the space included, is
// itself. No two names are shown alike.
std::string shownTapeName(std::string_view name);

// Returns the name that `text` gives in the form of shownTapeName: each \xNN and each
// pair of backslashes one byte, every other byte itself, a backslash that starts no
// escape included.
std::string tapeNameOfShown(std::string_view text);

// The CRC the firmware stores after a segment: CRC-16 CCITT (polynomial 0x1021,
// start 0xFFFF, most significant bit first) over `bytes`, inverted.
std::uint16_t tapeCrc(std::span<const std::uint8_t> bytes);

// The two bytes that follow a segment on the tape and hold its CRC.
inline constexpr std::size_t TAPE_CRC_SIZE = 2;
using TapeCrcBytes = std::array<std::uint8_t, TAPE_CRC_SIZE>;

// The CRC `crc` as the tape holds it after its segment: high byte first.
TapeCrcBytes tapeCrcBytes(std::uint16_t crc);

// True when `stored`, the two bytes after `segment` on the tape, hold its CRC.
bool tapeCrcHolds(std::span<const std::uint8_t> segment, std::span<const std::uint8_t> stored);

// The 64 bytes of a header record; bytes 28-63 are 0.
std::array<std::uint8_t, TAPE_HEADER_SIZE> encodeBlockHeader(const TapeBlockHeader& header);

// The fields of the first 64 bytes of `bytes` (at least 64 long).
TapeBlockHeader decodeBlockHeader(std::span<const std::uint8_t> bytes);

// The block headers of `file`: one block for each 2048 bytes or part of them, one
// (of length 0) for an empty file; the load address grows by 2048 a block (modulo
// 65536), the logical length is the file's length modulo 65536. Flags hold 0xFF
// when set. `file` must pass checkTapeName and hold at most CPC_ADDRESS_SPACE bytes.
std::vector<TapeBlockHeader> cutIntoBlocks(const TapeFile& file);

// A record's bytes as they follow its sync bit: `sync`, `content` in segments of
// 256 bytes (the last padded with 0x00, one segment for an empty content) each
// followed by its CRC, high byte first, then the four trailer bytes 0xFF.
std::vector<std::uint8_t> recordBytes(std::uint8_t sync, std::span<const std::uint8_t> content);
