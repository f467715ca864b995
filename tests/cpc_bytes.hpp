// The bytes of the files the tests convert and of the CPC files a conversion must
// give, built from the header module so that a test states what it expects in a
// line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "header/amsdos_header.hpp"

// `size` bytes of every value in turn, line ends and the DOS end-of-file character
// among them, no two neighbours alike.
std::string patternBytes(std::size_t size);

// A DOS file of 1000 bytes: the menu shows it as 1000 and its CPC file as 1128.
inline const std::string GAME_1000_BYTES = patternBytes(1000);

// A DOS file of 12 bytes, a few of Z80 then the bytes that a copy in text mode would
// change or stop at (line feed, return, end of file, NUL, FF): the menu shows it as 12.
inline const std::string GAME_12_BYTES =
    std::string("\x21\x0c\x40\x0a\x0d\x1a\x00\xff", 8) + "GAME";

// GAME.CPC, user 0, file type 2, load and execution address 0x4000, 1000 bytes,
// written out byte by byte.
// clang-format off
inline constexpr AmsdosHeader WORKED_EXAMPLE = {
    // 0: user, 1-8: name "GAME" padded with NUL, 9-11: extension "CPC", 12-15: 0
    0x00, 0x47, 0x41, 0x4D, 0x45, 0x00, 0x00, 0x00, 0x00, 0x43, 0x50, 0x43, 0x00, 0x00, 0x00, 0x00,
    // 16-17: 0, 18: type 2, 19-20: 0, 21-22: load 0x4000, 23: 0, 24-25: length 1000,
    // 26-27: exec 0x4000, 28-31: 0
    0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x40, 0x00, 0xE8, 0x03, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00,
    // 32-47: 0
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    // 48-63: 0
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    // 64-66: real length 1000 (24 bits), 67-68: checksum 0x448 = 1096, 69-79: 0
    0xE8, 0x03, 0x00, 0x48, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    // 80-95: 0
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    // 96-111: 0
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    // 112-127: 0
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};
// clang-format on

// The header as the first 128 bytes of a file.
std::string headerBytes(const AmsdosHeader& header);

// The first 128 bytes of `file` as a header.
AmsdosHeader headerOf(std::string_view file);

// The header that the dialog's answers (or the scripted options) give for a CPC
// file of `cpcName` holding `length` bytes of data, as bytes.
std::string builtHeader(std::int32_t user, std::int32_t type, std::int32_t load, std::int32_t exec,
                        std::string_view cpcName, std::int32_t length);

// The CPC file that a conversion of `data` to `cpcName` gives: user 0, binary, load
// and execution address `load`.
std::string cpcFileOf(std::string_view cpcName, std::string_view data, std::int32_t load = 0x4000);

// Makes bytes 67-68 hold the checksum of bytes 0-66 again, after a test changed them.
void storeChecksum(AmsdosHeader& header);
