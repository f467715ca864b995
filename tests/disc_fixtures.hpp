// Disc images built for the tests, byte by byte and independently of disc/: the
// tests know where each sector lies without asking the code under test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "disc/amsdos_disc.hpp"
#include "disc/dsk_image.hpp"

// How to lay out a test image. Every sector holds 0xE5.
struct DskRecipe {
    DskContainer container = DskContainer::Standard;
    std::uint8_t firstId = 0xC1;
    std::size_t tracks = 40;
    std::size_t sides = 1;
    std::size_t sectors = 9;
    std::uint8_t sizeCode = 2;
    // The sector IDs less the first, in the order of each track's list: one a sector.
    std::vector<std::uint8_t> order = {0, 5, 1, 6, 2, 7, 3, 8, 4};
    std::string creator = "TESTS";
    std::uint8_t dataRate = 0;       // track information byte 0x12
    std::uint8_t recordingMode = 0;  // track information byte 0x13
};

struct BuiltDsk {
    std::vector<std::uint8_t> image;
    // The offset of the data of each sector, by (logical track, ID): on two sides,
    // cylinder c side h is logical track 2c + h.
    std::map<std::pair<std::size_t, std::uint8_t>, std::size_t> sectorOffset;
    // The offset of each track block (its track information block).
    std::vector<std::size_t> trackOffset;
};

BuiltDsk buildDsk(const DskRecipe& recipe);

// The offset of directory entry `entry` of a Data (C1) or System (41) image built above.
std::size_t directoryEntryOffset(const BuiltDsk& built, std::uint8_t firstId, std::size_t entry);

// The directory name of `text`; the test fails when it is not a valid name.
AmsdosName nameOf(std::string_view text);

// `size` bytes that differ from record to record and from file to file.
std::vector<std::uint8_t> patternBytes(std::size_t size, std::uint8_t seed);

// `bytes` followed by `padding` up to a whole number of records.
std::vector<std::uint8_t> padToRecords(std::vector<std::uint8_t> bytes, std::uint8_t padding);

// The disc of `image`, failing the test when its directory is unreadable.
AmsdosDisc discOf(std::span<const std::uint8_t> image);

// The directory as a test sees it: the catalogue, failing the test when unreadable.
DiscCatalogue catalogueOf(std::span<const std::uint8_t> image);

// AmsdosDisc::putFile and eraseFile on the disc of `image`, which takes the disc's
// bytes when the change is done. Damaged, with the reason, when no directory can be
// read. After a change, the test fails unless the directory the disc kept in memory
// is the one read afresh from its bytes.
DiscOutcome putInto(std::vector<std::uint8_t>& image, std::uint8_t user, const AmsdosName& name,
                    std::span<const std::uint8_t> bytes, std::uint8_t padding, bool force,
                    std::string& reason);
DiscOutcome eraseFrom(std::vector<std::uint8_t>& image, std::uint8_t user, const AmsdosName& name,
                      bool force, std::string& reason);
