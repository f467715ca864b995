// The 128-byte AMSDOS file header that stands in front of every CPC disc file.
//
// The header is a plain array of unsigned bytes, built and read byte by byte:
// two-byte numbers are little-endian (low byte first). These operations work on a
// buffer that the caller owns; they do no I/O, allocate nothing and keep no state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

inline constexpr std::size_t HEADER_SIZE = 128;

using AmsdosHeader = std::array<std::uint8_t, HEADER_SIZE>;

// The memory a CPC addresses, 64 KiB: the most bytes one file loads into, and so the
// most that a DOS file, a tape file or a BASIC program holds.
inline constexpr std::size_t CPC_ADDRESS_SPACE = 0x10000;
// One past the largest length a header holds, in its 24 bits (bytes 64-66).
inline constexpr std::size_t HEADER_LENGTH_LIMIT = std::size_t{1} << 24;

// Bytes 16 to 27 of the header, which a tape's block header holds alike (the
// header was modelled on it): block number, last block, file type, this block's
// data length, load address, first block, logical length, execution address.
inline constexpr std::size_t BLOCK_NUMBER_OFFSET = 16;
inline constexpr std::size_t LAST_BLOCK_OFFSET = 17;
inline constexpr std::size_t FILE_TYPE_OFFSET = 18;
inline constexpr std::size_t DATA_LENGTH_OFFSET = 19;
inline constexpr std::size_t LOAD_ADDRESS_OFFSET = 21;
inline constexpr std::size_t FIRST_BLOCK_OFFSET = 23;
inline constexpr std::size_t LOGICAL_LENGTH_OFFSET = 24;
inline constexpr std::size_t EXEC_ADDRESS_OFFSET = 26;

// The numeric fields of a header, as stored (never negative).
struct AmsdosHeaderFields {
    std::uint32_t user = 0;           // byte 0
    std::uint32_t fileType = 0;       // byte 18
    std::uint32_t loadAddress = 0;    // bytes 21-22
    std::uint32_t logicalLength = 0;  // bytes 24-25
    std::uint32_t execAddress = 0;    // bytes 26-27
    std::uint32_t checksum = 0;       // bytes 67-68, the stored value
};

// Overwrites all 128 bytes of `header` with the header for a file of `length`
// bytes named `cpcName`, and returns the checksum stored in bytes 67-68.
// Each value is as wide as its field; `length` keeps its low 24 bits, so 65536 is
// stored exactly. The name rule,
// with L the number of characters of `cpcName`: its first L - 4 characters, at
// most 8, go to the name field and its last three to the extension; a name
// shorter than 4 characters fills only the extension.
int buildHeader(AmsdosHeader& header, std::uint8_t user, std::uint8_t fileType,
                std::uint16_t loadAddress, std::uint16_t execAddress, std::string_view cpcName,
                std::uint32_t length);

// Returns the sum of bytes 0 to 66, each taken unsigned: 0 to 17085.
int headerChecksum(const AmsdosHeader& header);

// Returns the numeric fields stored in `header`.
AmsdosHeaderFields decodeHeader(const AmsdosHeader& header);

// True when the sum of bytes 0 to 66 equals the checksum stored in bytes 67-68.
bool verifyHeader(const AmsdosHeader& header);

// The file type of an ASCII file: contents 3 (bits 1-3), version 1 (bits 4-7).
inline constexpr std::uint8_t ASCII_FILE_TYPE = 0x16;

// Returns the 24-bit length stored in bytes 64-66 (low byte first).
std::uint32_t headerRealLength(const AmsdosHeader& header);

// Returns the length of the file that `header` describes: its real length, or its 16-bit
// logical length (bytes 24-25) when the real length is 0.
std::uint32_t headerFileLength(const AmsdosHeader& header);

// The bytes that the header rule reads: 0 to 68, the checksum's second byte.
inline constexpr std::size_t HEADER_RULE_SIZE = 69;

// The one rule by which a file starts with an AMSDOS header, the CPC's own: the file
// holds bytes 0 to 68, and bytes 67-68 hold the sum of bytes 0 to 66 (verifyHeader).
// Returns that header, its bytes past the end of a file shorter than 128 bytes read
// as 0; or none.
std::optional<AmsdosHeader> leadingHeader(std::span<const std::uint8_t> bytes);

// The bytes that follow the header at the start of `bytes`: none when `bytes` end
// within it.
std::span<const std::uint8_t> bytesPastHeader(std::span<const std::uint8_t> bytes);

// True when bytes 0 to 68 of `header` are all 0: the rule holds, yet nobody wrote that
// header. The CPC still takes the record for one.
bool isBlankHeader(const AmsdosHeader& header);

// What is odd about a header that the rule takes: a control character in the name
// and extension (bytes 1 to 11), or a name that is not split as 8.3: a dot in them,
// or bytes 12 to 15 not 0, as where a whole path was written from byte 1 on.
enum class HeaderOddity { None, ControlCharacter, NotEightThree };
HeaderOddity headerOddity(const AmsdosHeader& header);
