// The .dsk container of a CPC disc image: where each sector of a disc lies in the
// image's bytes, for every disc format gorbel reads and writes.
//
// Both containers are read: the standard one ("MV - CPCEMU") and the extended one
// ("EXTENDED CPC DSK"). Sectors are found by their ID, never by their place in a
// track's list. An image is held whole in memory by the caller and changed in
// place through the sectors located here, so that every other byte of it (the
// creator, the unused bytes of the track blocks, the other tracks) stays as it was
// and the image keeps its container. New images are made in the extended container.
// Nothing here does I/O; nothing reads outside the buffer it is given.
//
// Each format is a row of one table (DISC_GEOMETRIES); nothing below knows one
// format from another but by its row. Logical track t of a two-sided format is
// cylinder t / 2, side t % 2, which is also the order of the container's track
// blocks, so that logical track t is the image's track block t in every format.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t SECTOR_SIZE = 512;
// The most sectors a track of any format holds.
inline constexpr std::size_t MAX_SECTORS_PER_TRACK = 10;

// The disc formats, known from the sector IDs of the first track, their number and
// the sides of the image.
enum class DiscFormat {
    Data,    // AMSDOS, IDs C1-C9, no reserved track
    System,  // AMSDOS, IDs 41-49, 2 reserved tracks holding CP/M's boot
    Vendor,  // System's layout, its reserved tracks left empty
    Ibm,     // AMSDOS, IDs 01-08, 8 sectors, 1 reserved track
    D1,      // the add-on ROMs' 80-track and two-sided formats
    D2,
    D10,
    D20,
    D40,
    D80,
};

// How a format lays out its disc.
struct DiscGeometry {
    DiscFormat format;
    std::string_view name;  // as --cat names it: "Data", "D20"
    std::string_view word;  // as --format takes it: "data", "d20"
    std::uint8_t firstId;   // the sectors of a track are IDs firstId to firstId + sectors - 1
    std::size_t sectors;    // a track, 512 bytes each
    std::size_t sides;
    std::size_t cylinders;
    std::uint8_t gap3;             // the gap a track is formatted with
    std::size_t reservedTracks;    // logical tracks before the file system
    std::size_t blockSize;         // the file system's allocation block
    std::size_t directoryEntries;  // of 32 bytes, in the first blocks
};

inline constexpr std::array<DiscGeometry, 10> DISC_GEOMETRIES = {{
    {DiscFormat::Data, "Data", "data", 0xC1, 9, 1, 40, 0x4E, 0, 1024, 64},
    {DiscFormat::System, "System", "system", 0x41, 9, 1, 40, 0x4E, 2, 1024, 64},
    {DiscFormat::Vendor, "Vendor", "vendor", 0x41, 9, 1, 40, 0x4E, 2, 1024, 64},
    {DiscFormat::Ibm, "IBM", "ibm", 0x01, 8, 1, 40, 0x50, 1, 1024, 64},
    {DiscFormat::D1, "D1", "d1", 0x01, 9, 2, 80, 0x52, 0, 2048, 128},
    {DiscFormat::D2, "D2", "d2", 0x21, 9, 2, 80, 0x52, 0, 2048, 256},
    {DiscFormat::D10, "D10", "d10", 0x11, 10, 2, 80, 0x22, 0, 2048, 128},
    {DiscFormat::D20, "D20", "d20", 0x31, 10, 2, 80, 0x22, 0, 2048, 256},
    {DiscFormat::D40, "D40", "d40", 0x51, 10, 2, 40, 0x22, 0, 2048, 128},
    {DiscFormat::D80, "D80", "d80", 0x71, 10, 1, 80, 0x22, 0, 2048, 128},
}};

// The words --format takes, in the table's order.
inline constexpr std::array<std::string_view, DISC_GEOMETRIES.size()> DISC_FORMAT_WORDS = [] {
    std::array<std::string_view, DISC_GEOMETRIES.size()> words{};
    for (std::size_t index = 0; index < words.size(); ++index) {
        words[index] = DISC_GEOMETRIES[index].word;
    }
    return words;
}();

// Returns the row of `format`.
const DiscGeometry& geometryOf(DiscFormat format);

// Returns the row whose word is `word` ("d2"), or nullptr.
const DiscGeometry* geometryNamed(std::string_view word);

// Returns the number of logical tracks of `geometry`: cylinders times sides.
std::size_t logicalTracks(const DiscGeometry& geometry);

enum class DskContainer { Standard, Extended };

// What keeps an image, or one of its tracks, from being read.
enum class DskFaultKind {
    None,
    // The image as a whole.
    EmptyImage,
    TruncatedImage,    // shorter than its disc information block: `count` bytes
    UnknownSignature,  // `signature`, its first bytes
    NoTrack,
    SideCount,      // `count` sides, neither one nor two
    UnbuiltFormat,  // a format known but not built, `format`, its first track's `ids`
    UnknownFormat,  // track 0's `ids` (none at all: empty) on `sides`, of no format
    TrackSize,      // a standard image's track size `count`, `expected` for its format
    // A track, `track`, of an image of `sides`.
    NotFormatted,
    TruncatedTrack,
    NoTrackSignature,
    SectorMissing,   // sector `sector`
    SectorSizeCode,  // sector `sector` of size code `count`, larger than any
    SectorSize,      // sector `sector` of `count` bytes
    SectorStored,    // sector `sector` with `count` bytes stored
    SectorOutside,   // sector `sector` outside its track block
    FewerTracks,     // `count` cylinders where the format has `expected`; `track` the first missing
};

// A fault of an image, with what it names.
struct DskFault {
    DskFaultKind kind = DskFaultKind::None;
    std::size_t track = 0;  // logical
    std::size_t sides = 1;  // of the disc: a track of two sides is named by cylinder and side
    std::uint8_t sector = 0;
    std::size_t count = 0;
    std::size_t expected = 0;
    std::vector<std::uint8_t> ids;  // in the order of the track's list
    std::string_view format;        // as the field names it: "PCW/+3"
    std::string signature;          // the bytes found, at most 8
};

// Where the sectors of a disc lie in an image.
struct DskLayout {
    DskContainer container = DskContainer::Extended;
    DiscFormat format = DiscFormat::Data;
    // The offset in the image of the 512 bytes of each sector, by logical track then
    // by ID less the first ID; SIZE_MAX where it cannot be read.
    std::vector<std::array<std::size_t, MAX_SECTORS_PER_TRACK>> sectorOffsets;
    // What keeps sectors from being read, the first fault of each track; empty for
    // a sound image.
    std::vector<DskFault> faults;
};

// Reads the container of `image`. False, with the fault in `fault`, when it holds
// no disc of a format of the table: empty or shorter than its disc information block,
// unknown signature, no track, no side or more than two, a first track that cannot
// be read, a format known but not built (the PCW/+3 format, ParaDOS's) named with the
// IDs found, a first track of no known format with its IDs, their number and the
// sides, a standard image whose track size cannot hold the format's sectors. True
// otherwise, with every fault of the other tracks (missing or truncated track, wrong
// track signature, missing sector, sector of another size, fewer tracks than the
// format has) listed in `layout.faults`. A System disc whose reserved tracks hold
// only the filler byte is Vendor.
bool parseDsk(std::span<const std::uint8_t> image, DskLayout& layout, DskFault& fault);

// Returns a new formatted image of `format` in the extended container: its cylinders
// and sides, its sectors of 512 bytes a track with IDs interleaved as a CPC formats
// them (C1 C6 C2 C7 C3 C8 C4 C9 C5: the first half of the IDs in the even places),
// its gap 3, filler and data 0xE5. Reserved tracks are formatted alike, without boot
// code, so that a System disc so made is a Vendor disc.
std::vector<std::uint8_t> formatDsk(DiscFormat format);

// Returns the bytes of logical sector `sector` of the file system (counted from 0
// after the reserved tracks), or an empty span when the layout has no such sector.
std::span<const std::uint8_t> logicalSector(std::span<const std::uint8_t> image,
                                            const DskLayout& layout, std::size_t sector);
std::span<std::uint8_t> logicalSector(std::span<std::uint8_t> image, const DskLayout& layout,
                                      std::size_t sector);

// Returns the number of logical sectors of the file system of `format`.
std::size_t logicalSectorCount(DiscFormat format);
