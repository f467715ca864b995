// Menu choice 1: the dialog that builds a header from the user's answers, and the
// write of the CPC file once the user confirms it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "header/amsdos_header.hpp"

// Asks for the user number, file type, load and execution addresses in
// hexadecimal, builds `header` from them with `cpcName` and `dosSize`, shows the
// checksum and asks for confirmation. Returns true when the user confirmed with O
// or Y (either case). An answer may carry a prefix (&4000, #4000, 0x4000,
// &H4000); one that is still no hexadecimal number is asked again. Each value
// keeps the low bits its field holds.
bool enterHeader(AmsdosHeader& header, std::string_view cpcName, std::int32_t dosSize);

// Reads the `dosSize` bytes of `dosFile` again, from its start, into `dataBuffer`:
// what a confirmed header goes in front of. False when the DOS file no longer
// gives them all.
bool readDosBytesAgain(std::FILE* dosFile, std::vector<std::uint8_t>& dataBuffer,
                       std::int32_t dosSize);
