// The .dsk container of a CPC disc image: where each sector of an AMSDOS disc lies
// in the image's bytes.
//
// Both containers are read: the standard one ("MV - CPCEMU") and the extended one
// ("EXTENDED CPC DSK"). Sectors are found by their ID, never by their place in a
// track's list. An image is held whole in memory by the caller and changed in
// place through the sectors located here, so that every other byte of it (the
// creator, the unused bytes of the track blocks, the other tracks) stays as it was
// and the image keeps its container. New images are made in the extended container.
// Nothing here does I/O; nothing reads outside the buffer it is given.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

inline constexpr std::size_t SECTOR_SIZE = 512;
inline constexpr std::size_t SECTORS_PER_TRACK = 9;
inline constexpr std::size_t AMSDOS_TRACKS = 40;

// The two AMSDOS formats, known from the sector IDs of the first track.
enum class DiscFormat {
    Data,    // IDs C1-C9, no reserved track, 180 blocks
    System,  // IDs 41-49, 2 reserved tracks (CP/M boot), 171 blocks
};

enum class DskContainer { Standard, Extended };

// Returns the number of reserved tracks of `format`, before its file system: 0 or 2.
std::size_t reservedTracks(DiscFormat format);

// A track whose sectors cannot all be read, and why ("piste 3 : secteur C5
// absent/track 3: sector C5 missing").
struct DskFault {
    std::size_t track = 0;
    std::string reason;
};

// Where the sectors of an AMSDOS disc lie in an image.
struct DskLayout {
    DskContainer container = DskContainer::Extended;
    DiscFormat format = DiscFormat::Data;
    // The offset in the image of the 512 bytes of each sector, for the 40 tracks,
    // by track then by ID less the first ID; SIZE_MAX where it cannot be read.
    std::vector<std::array<std::size_t, SECTORS_PER_TRACK>> sectorOffsets;
    // What keeps sectors from being read, the first fault of each track; empty for
    // a sound image.
    std::vector<DskFault> faults;
};

// Reads the container of `image`. False, with the reason in `reason`, when it holds
// no AMSDOS disc at all: empty or shorter than its disc information block, unknown
// signature, no track, two sides, a first track that cannot be read or whose sector
// IDs are of no AMSDOS format (IBM's 01-08 among them), a standard image whose track
// size cannot hold 9 sectors of 512 bytes. True otherwise, with every fault of the
// other tracks (missing or truncated track, wrong track signature, missing sector,
// sector of another size, fewer than 40 tracks) listed in `layout.faults`.
bool parseDsk(std::span<const std::uint8_t> image, DskLayout& layout, std::string& reason);

// Returns a new formatted image in the extended container: 40 tracks, 1 side, 9 sectors of
// 512 bytes a track, IDs interleaved as a CPC formats them (C1 C6 C2 C7 C3 C8 C4 C9
// C5, or 41 46 ... for System), gap 3 0x4E, filler and data 0xE5. The reserved
// tracks of a System disc are formatted alike, without boot code.
std::vector<std::uint8_t> formatDsk(DiscFormat format);

// Returns the bytes of logical sector `sector` of the file system (counted from 0
// after the reserved tracks), or an empty span when the layout has no such sector.
std::span<const std::uint8_t> logicalSector(std::span<const std::uint8_t> image,
                                            const DskLayout& layout, std::size_t sector);
std::span<std::uint8_t> logicalSector(std::span<std::uint8_t> image, const DskLayout& layout,
                                      std::size_t sector);

// Returns the number of logical sectors of the file system of `format`.
std::size_t logicalSectorCount(DiscFormat format);
