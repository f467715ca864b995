/*
 * Builds the bytes that tests write to files or compare with them: headers go through the
 * program's own buildHeader and headerChecksum, then become strings.
 */
#include "cpc_bytes.hpp"

#include <algorithm>

// Since 7 is odd, all 256 byte values appear before the pattern repeats; it starts 03, 0A, 11.
std::string patternBytes(std::size_t size) {
    std::string bytes;
    for (std::size_t index = 0; index < size; ++index) {
        bytes.push_back(static_cast<char>((index * 7 + 3) & 0xFF));
    }
    return bytes;
}

std::string headerBytes(const AmsdosHeader& header) {
    return std::string(header.begin(), header.end());
}

// A file shorter than a header leaves the remaining bytes zero.
AmsdosHeader headerOf(std::string_view file) {
    AmsdosHeader header{};
    std::copy_n(file.begin(), std::min(file.size(), header.size()), header.begin());
    return header;
}

std::string builtHeader(std::int32_t user, std::int32_t type, std::int32_t load, std::int32_t exec,
                        std::string_view cpcName, std::int32_t length) {
    AmsdosHeader header{};
    // The low bits of each value, as the menu keeps them of its answers.
    buildHeader(header, static_cast<std::uint8_t>(user), static_cast<std::uint8_t>(type),
                static_cast<std::uint16_t>(load), static_cast<std::uint16_t>(exec), cpcName,
                static_cast<std::uint32_t>(length));
    return headerBytes(header);
}

// `load` serves as the execution address too, with user 0 and type 2.
std::string cpcFileOf(std::string_view cpcName, std::string_view data, std::int32_t load) {
    return builtHeader(0, 2, load, load, cpcName, static_cast<std::int32_t>(data.size())) +
           std::string(data);
}

// Call it after the last change to the header. Low byte first: a sum of 0x0312 stores 12, then 03.
void storeChecksum(AmsdosHeader& header) {
    const int sum = headerChecksum(header);
    header[67] = static_cast<std::uint8_t>(sum & 0xFF);
    header[68] = static_cast<std::uint8_t>(sum >> 8);
}
