#include "disc/dsk_image.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

namespace {

using ByteView = std::span<const std::uint8_t>;

constexpr std::size_t DISC_INFO_SIZE = 256;
constexpr std::size_t TRACK_INFO_SIZE = 256;
constexpr std::size_t SIGNATURE_SIZE = 8;
constexpr std::string_view STANDARD_SIGNATURE = "MV - CPC";
constexpr std::string_view EXTENDED_SIGNATURE = "EXTENDED";
constexpr std::string_view EXTENDED_HEADER = "EXTENDED CPC DSK File\r\nDisk-Info\r\n";
constexpr std::string_view CREATOR = "gorbel";
constexpr std::size_t CREATOR_OFFSET = 0x22;
constexpr std::size_t TRACK_COUNT_OFFSET = 0x30;
constexpr std::size_t SIDE_COUNT_OFFSET = 0x31;
constexpr std::size_t TRACK_SIZE_OFFSET = 0x32;
constexpr std::size_t TRACK_SIZE_TABLE_OFFSET = 0x34;

constexpr std::string_view TRACK_SIGNATURE = "Track-Info";
constexpr std::string_view TRACK_HEADER = "Track-Info\r\n";
constexpr std::size_t TRACK_NUMBER_OFFSET = 0x10;
constexpr std::size_t SIDE_NUMBER_OFFSET = 0x11;
constexpr std::size_t SIZE_CODE_OFFSET = 0x14;
constexpr std::size_t SECTOR_COUNT_OFFSET = 0x15;
constexpr std::size_t GAP3_OFFSET = 0x16;
constexpr std::size_t FILLER_OFFSET = 0x17;
constexpr std::size_t SECTOR_LIST_OFFSET = 0x18;
constexpr std::size_t SECTOR_INFO_SIZE = 8;
// The most sector entries a 256-byte track information block has room for.
constexpr std::size_t MAX_SECTOR_INFOS = (TRACK_INFO_SIZE - SECTOR_LIST_OFFSET) / SECTOR_INFO_SIZE;

constexpr std::uint8_t SIZE_CODE_512 = 2;
// The largest size code a floppy controller knows (32 KB): a larger one gives no size.
constexpr std::uint8_t MAX_SIZE_CODE = 8;
constexpr std::uint8_t FILLER = 0xE5;
// The most track blocks the extended container's size table lists.
constexpr std::size_t MAX_EXTENDED_TRACKS = DISC_INFO_SIZE - TRACK_SIZE_TABLE_OFFSET;

// Formats that are known but not built: refused by name. A sector count or a side
// count of 0 stands for any.
struct UnbuiltFormat {
    std::string_view name;
    std::uint8_t firstId;
    std::size_t sectors;
    std::size_t sides;
};
constexpr UnbuiltFormat UNBUILT_FORMATS[] = {
    {"PCW/+3", 0x01, 9, 1},
    {"ParaDOS 80", 0x91, 0, 0},
    {"ParaDOS 41", 0x81, 0, 0},
    {"ParaDOS 40D", 0xA1, 0, 0},
};

// A sector that an image lacks, or whose bytes cannot be read.
constexpr std::size_t NO_SECTOR = static_cast<std::size_t>(-1);

struct TrackBlock {
    std::size_t offset = 0;
    std::size_t size = 0;  // 0: not formatted
};

// One entry of a track's sector list, with where its data lies in the image.
struct SectorInfo {
    std::uint8_t id = 0;
    std::uint8_t sizeCode = 0;
    std::size_t dataOffset = 0;
    std::size_t dataLength = 0;
};

std::size_t trackBlockSize(const DiscGeometry& geometry) {
    return TRACK_INFO_SIZE + geometry.sectors * SECTOR_SIZE;
}

// The fault `kind` of logical track `track` of a disc of `sides`.
DskFault trackFault(DskFaultKind kind, std::size_t track, std::size_t sides) {
    DskFault fault;
    fault.kind = kind;
    fault.track = track;
    fault.sides = sides;
    return fault;
}

std::size_t word(ByteView bytes, std::size_t offset) {
    return bytes[offset] + 256u * bytes[offset + 1];
}

bool startsWith(ByteView bytes, std::string_view text) {
    return bytes.size() >= text.size() && std::memcmp(bytes.data(), text.data(), text.size()) == 0;
}

bool checkDiscInfo(ByteView image, DskFault& fault) {
    fault = {};
    if (image.empty()) {
        fault.kind = DskFaultKind::EmptyImage;
        return false;
    }
    if (image.size() < DISC_INFO_SIZE) {
        fault.kind = DskFaultKind::TruncatedImage;
        fault.count = image.size();
        return false;
    }
    if (!startsWith(image, STANDARD_SIGNATURE) && !startsWith(image, EXTENDED_SIGNATURE)) {
        fault.kind = DskFaultKind::UnknownSignature;
        fault.signature.assign(image.begin(), image.begin() + SIGNATURE_SIZE);
        return false;
    }
    const std::size_t tracks = image[TRACK_COUNT_OFFSET];
    const std::size_t sides = image[SIDE_COUNT_OFFSET];
    if (tracks == 0) {
        fault.kind = DskFaultKind::NoTrack;
        return false;
    }
    if (sides != 1 && sides != 2) {
        fault.kind = DskFaultKind::SideCount;
        fault.count = sides;
        return false;
    }
    return true;
}

// Where the track blocks of the image lie, in the container's order (cylinder 0 side
// 0, cylinder 0 side 1, ...), at most `count` of them.
std::vector<TrackBlock> trackBlocks(ByteView image, DskContainer container, std::size_t count) {
    std::size_t listed = std::size_t{image[TRACK_COUNT_OFFSET]} * image[SIDE_COUNT_OFFSET];
    if (container == DskContainer::Extended) listed = std::min(listed, MAX_EXTENDED_TRACKS);
    std::vector<TrackBlock> blocks(std::min(listed, count));
    std::size_t offset = DISC_INFO_SIZE;
    for (std::size_t track = 0; track < blocks.size(); ++track) {
        const std::size_t size = container == DskContainer::Standard
                                     ? word(image, TRACK_SIZE_OFFSET)
                                     : std::size_t{256} * image[TRACK_SIZE_TABLE_OFFSET + track];
        blocks[track] = {offset, size};
        offset += size;
    }
    return blocks;
}

// True when `block` holds at least its track information block and lies whole in `image`.
bool wholeBlock(ByteView image, TrackBlock block) {
    return block.size >= TRACK_INFO_SIZE && block.offset <= image.size() &&
           image.size() - block.offset >= block.size;
}

// Sets `sectors` to the sector list of the track block `block`; false (with the
// fault) when the block cannot be read. One list serves every track of an image.
bool readSectorList(ByteView image, DskContainer container, std::size_t track, std::size_t sides,
                    TrackBlock block, std::vector<SectorInfo>& sectors, DskFault& fault) {
    sectors.clear();
    if (block.size == 0) {
        fault = trackFault(DskFaultKind::NotFormatted, track, sides);
        return false;
    }
    if (!wholeBlock(image, block)) {
        fault = trackFault(DskFaultKind::TruncatedTrack, track, sides);
        return false;
    }
    const ByteView info = image.subspan(block.offset, TRACK_INFO_SIZE);
    if (!startsWith(info, TRACK_SIGNATURE)) {
        fault = trackFault(DskFaultKind::NoTrackSignature, track, sides);
        return false;
    }
    const std::size_t count = std::min<std::size_t>(info[SECTOR_COUNT_OFFSET], MAX_SECTOR_INFOS);
    // A size code above 8 would shift past any track; 8 already does.
    const std::size_t standardLength =
        std::size_t{128} << std::min<std::uint8_t>(info[SIZE_CODE_OFFSET], MAX_SIZE_CODE);
    sectors.reserve(MAX_SECTOR_INFOS);
    std::size_t dataOffset = block.offset + TRACK_INFO_SIZE;
    for (std::size_t i = 0; i < count; ++i) {
        const ByteView entry =
            info.subspan(SECTOR_LIST_OFFSET + i * SECTOR_INFO_SIZE, SECTOR_INFO_SIZE);
        const std::size_t length =
            container == DskContainer::Standard ? standardLength : word(entry, 6);
        sectors.push_back({entry[2], entry[3], dataOffset, length});
        dataOffset += length;
    }
    return true;
}

std::vector<std::uint8_t> idList(const std::vector<SectorInfo>& sectors) {
    std::vector<std::uint8_t> ids;
    ids.reserve(sectors.size());
    for (const SectorInfo& sector : sectors) ids.push_back(sector.id);
    return ids;
}

bool hasId(const std::vector<SectorInfo>& sectors, std::uint8_t id) {
    return std::any_of(sectors.begin(), sectors.end(),
                       [id](const SectorInfo& sector) { return sector.id == id; });
}

// True when no other format, built or not, starts at the first ID of `geometry` (System
// and Vendor are one layout), so that its ID and sides tell the format whatever the
// number of sectors: a track that lacks a sector is then a damaged track of it.
bool idTellsFormat(const DiscGeometry& geometry) {
    return std::none_of(
               DISC_GEOMETRIES.begin(), DISC_GEOMETRIES.end(),
               [&geometry](const DiscGeometry& other) {
                   return other.firstId == geometry.firstId &&
                          (other.sectors != geometry.sectors || other.sides != geometry.sides);
               }) &&
           std::none_of(std::begin(UNBUILT_FORMATS), std::end(UNBUILT_FORMATS),
                        [&geometry](const UnbuiltFormat& other) {
                            return other.firstId == geometry.firstId;
                        });
}

// The row of the format whose first ID is on track 0 with `sides`: where several
// share an ID, the one of that number of sectors; else with `exact` false, the
// one whose ID alone tells it. Vendor is told from System later, by its content.
const DiscGeometry* builtFormat(const std::vector<SectorInfo>& sectors, std::size_t sides,
                                bool exact) {
    for (const DiscGeometry& geometry : DISC_GEOMETRIES) {
        if (geometry.format == DiscFormat::Vendor || !hasId(sectors, geometry.firstId) ||
            geometry.sides != sides) {
            continue;
        }
        if (geometry.sectors == sectors.size() || (!exact && idTellsFormat(geometry))) {
            return &geometry;
        }
    }
    return nullptr;
}

const UnbuiltFormat* unbuiltFormat(const std::vector<SectorInfo>& sectors, std::size_t sides) {
    for (const UnbuiltFormat& format : UNBUILT_FORMATS) {
        if (hasId(sectors, format.firstId) &&
            (format.sectors == 0 || format.sectors == sectors.size()) &&
            (format.sides == 0 || format.sides == sides)) {
            return &format;
        }
    }
    return nullptr;
}

// The format of the disc whose first track holds `sectors`, or nullptr with the fault.
const DiscGeometry* identifyFormat(const std::vector<SectorInfo>& sectors, std::size_t sides,
                                   DskFault& fault) {
    if (const DiscGeometry* exact = builtFormat(sectors, sides, true)) return exact;
    if (const UnbuiltFormat* unbuilt = unbuiltFormat(sectors, sides)) {
        fault = trackFault(DskFaultKind::UnbuiltFormat, 0, sides);
        fault.format = unbuilt->name;
        fault.ids = idList(sectors);
        return nullptr;
    }
    if (const DiscGeometry* known = builtFormat(sectors, sides, false)) return known;
    fault = trackFault(DskFaultKind::UnknownFormat, 0, sides);
    fault.ids = idList(sectors);
    return nullptr;
}

// The offset of the 512 bytes of sector `id`, whose first entry in the track's list
// is `found` (nullptr: none), or NO_SECTOR with the fault when `fault` is given.
std::size_t locateSector(const SectorInfo* found, TrackBlock block, std::size_t track,
                         std::size_t sides, std::uint8_t id, DskFault* fault) {
    if (found != nullptr && found->sizeCode == SIZE_CODE_512 && found->dataLength >= SECTOR_SIZE &&
        found->dataOffset + SECTOR_SIZE <= block.offset + block.size) {
        return found->dataOffset;
    }
    // The first fault of a track only is kept: a sound image has none.
    if (fault == nullptr) return NO_SECTOR;
    DskFaultKind kind = DskFaultKind::SectorOutside;
    std::size_t count = 0;
    if (found == nullptr) {
        kind = DskFaultKind::SectorMissing;
    } else if (found->sizeCode > MAX_SIZE_CODE) {
        kind = DskFaultKind::SectorSizeCode;
        count = found->sizeCode;
    } else if (found->sizeCode != SIZE_CODE_512) {
        kind = DskFaultKind::SectorSize;
        count = std::size_t{128} << found->sizeCode;
    } else if (found->dataLength < SECTOR_SIZE) {
        kind = DskFaultKind::SectorStored;
        count = found->dataLength;
    }
    *fault = trackFault(kind, track, sides);
    fault->sector = id;
    fault->count = count;
    return NO_SECTOR;
}

// `sectors` is room for the track's sector list.
void locateTrack(ByteView image, DskLayout& layout, std::size_t track, TrackBlock block,
                 std::vector<SectorInfo>& sectors) {
    const DiscGeometry& geometry = geometryOf(layout.format);
    auto& offsets = layout.sectorOffsets[track];
    DskFault fault;
    if (readSectorList(image, layout.container, track, geometry.sides, block, sectors, fault)) {
        // The first entry of each ID of the format, found in one pass over the list.
        std::array<const SectorInfo*, MAX_SECTORS_PER_TRACK> first{};
        for (const SectorInfo& sector : sectors) {
            const std::size_t index = static_cast<std::uint8_t>(sector.id - geometry.firstId);
            if (index < geometry.sectors && first[index] == nullptr) first[index] = &sector;
        }
        // One fault a track is enough to say why it cannot be written; the later
        // sectors are still located so that what can be read is read.
        for (std::size_t index = 0; index < geometry.sectors; ++index) {
            offsets[index] = locateSector(first[index], block, track, geometry.sides,
                                          static_cast<std::uint8_t>(geometry.firstId + index),
                                          fault.kind == DskFaultKind::None ? &fault : nullptr);
        }
    }
    if (fault.kind != DskFaultKind::None) layout.faults.push_back(std::move(fault));
}

// The bytes of a track information block that say where its sectors lie: all of them
// but the cylinder and side numbers, of the track and of each sector.
using TrackInfo = std::array<std::uint8_t, TRACK_INFO_SIZE>;

// Clears the cylinder and side numbers of every entry `info` has room for, written out
// one by one: no loop to count.
template <std::size_t... entry>
void clearCylinderAndSide(TrackInfo& info, std::index_sequence<entry...>) {
    ((info[SECTOR_LIST_OFFSET + entry * SECTOR_INFO_SIZE] = 0,
      info[SECTOR_LIST_OFFSET + entry * SECTOR_INFO_SIZE + 1] = 0),
     ...);
}

// Sets `info` to those bytes of the information block of `block`; false when the
// block is not all in the image.
bool trackInfo(ByteView image, TrackBlock block, TrackInfo& info) {
    if (!wholeBlock(image, block)) return false;
    std::memcpy(info.data(), image.data() + block.offset, TRACK_INFO_SIZE);
    info[TRACK_NUMBER_OFFSET] = 0;
    info[SIDE_NUMBER_OFFSET] = 0;
    clearCylinderAndSide(info, std::make_index_sequence<MAX_SECTOR_INFOS>{});
    return true;
}

// True when every sector of the reserved tracks is there and holds only the filler.
bool reservedTracksEmpty(ByteView image, const DskLayout& layout) {
    static constexpr auto FILLED_SECTOR = [] {
        std::array<std::uint8_t, SECTOR_SIZE> sector{};
        sector.fill(FILLER);
        return sector;
    }();
    const DiscGeometry& geometry = geometryOf(layout.format);
    for (std::size_t track = 0; track < geometry.reservedTracks; ++track) {
        for (std::size_t index = 0; index < geometry.sectors; ++index) {
            const std::size_t offset = layout.sectorOffsets[track][index];
            if (offset == NO_SECTOR) return false;
            // One comparison a sector, not one a byte.
            if (std::memcmp(image.data() + offset, FILLED_SECTOR.data(), SECTOR_SIZE) != 0) {
                return false;
            }
        }
    }
    return true;
}

void appendText(std::vector<std::uint8_t>& image, std::size_t offset, std::string_view text) {
    std::copy(text.begin(), text.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
}

// The ID less the first of the sector in place `place` of a track of `sectors`: the
// first half of the IDs in the even places, the others between them, as a CPC
// formats a track.
std::size_t interleavedId(std::size_t place, std::size_t sectors) {
    return place / 2 + (place % 2) * ((sectors + 1) / 2);
}

void formatTrack(std::vector<std::uint8_t>& image, const DiscGeometry& geometry,
                 std::size_t track) {
    const std::size_t offset = DISC_INFO_SIZE + track * trackBlockSize(geometry);
    const auto cylinder = static_cast<std::uint8_t>(track / geometry.sides);
    const auto side = static_cast<std::uint8_t>(track % geometry.sides);
    appendText(image, offset, TRACK_HEADER);
    image[offset + TRACK_NUMBER_OFFSET] = cylinder;
    image[offset + SIDE_NUMBER_OFFSET] = side;
    image[offset + SIZE_CODE_OFFSET] = SIZE_CODE_512;
    image[offset + SECTOR_COUNT_OFFSET] = static_cast<std::uint8_t>(geometry.sectors);
    image[offset + GAP3_OFFSET] = geometry.gap3;
    image[offset + FILLER_OFFSET] = FILLER;
    for (std::size_t i = 0; i < geometry.sectors; ++i) {
        const std::size_t entry = offset + SECTOR_LIST_OFFSET + i * SECTOR_INFO_SIZE;
        image[entry] = cylinder;
        image[entry + 1] = side;
        image[entry + 2] =
            static_cast<std::uint8_t>(geometry.firstId + interleavedId(i, geometry.sectors));
        image[entry + 3] = SIZE_CODE_512;
        image[entry + 6] = SECTOR_SIZE & 0xFF;
        image[entry + 7] = SECTOR_SIZE >> 8;
    }
    std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(offset + TRACK_INFO_SIZE),
                geometry.sectors * SECTOR_SIZE, FILLER);
}

}  // namespace

// The table lists the formats in the enumeration's order, so that a format is its row's index.
static_assert([] {
    for (std::size_t index = 0; index < DISC_GEOMETRIES.size(); ++index) {
        if (static_cast<std::size_t>(DISC_GEOMETRIES[index].format) != index) return false;
    }
    return true;
}());

const DiscGeometry& geometryOf(DiscFormat format) {
    return DISC_GEOMETRIES[static_cast<std::size_t>(format)];
}

const DiscGeometry* geometryNamed(std::string_view word) {
    const auto found = std::find_if(DISC_GEOMETRIES.begin(), DISC_GEOMETRIES.end(),
                                    [word](const DiscGeometry& row) { return row.word == word; });
    return found == DISC_GEOMETRIES.end() ? nullptr : &*found;
}

std::size_t logicalTracks(const DiscGeometry& geometry) {
    return geometry.cylinders * geometry.sides;
}

std::size_t logicalSectorCount(DiscFormat format) {
    const DiscGeometry& geometry = geometryOf(format);
    return (logicalTracks(geometry) - geometry.reservedTracks) * geometry.sectors;
}

bool parseDsk(ByteView image, DskLayout& layout, DskFault& fault) {
    if (!checkDiscInfo(image, fault)) return false;
    DskLayout parsed;
    parsed.container =
        startsWith(image, STANDARD_SIGNATURE) ? DskContainer::Standard : DskContainer::Extended;
    const std::size_t sides = image[SIDE_COUNT_OFFSET];
    const TrackBlock first = trackBlocks(image, parsed.container, 1)[0];
    std::vector<SectorInfo> sectors;
    if (!readSectorList(image, parsed.container, 0, sides, first, sectors, fault)) return false;
    const DiscGeometry* geometry = identifyFormat(sectors, sides, fault);
    if (geometry == nullptr) return false;
    parsed.format = geometry->format;
    const std::size_t expected = trackBlockSize(*geometry);
    if (parsed.container == DskContainer::Standard && first.size < expected) {
        fault.kind = DskFaultKind::TrackSize;
        fault.count = first.size;
        fault.expected = expected;
        return false;
    }

    const std::size_t tracks = logicalTracks(*geometry);
    const std::vector<TrackBlock> blocks = trackBlocks(image, parsed.container, tracks);
    parsed.sectorOffsets.assign(tracks, {});
    for (auto& offsets : parsed.sectorOffsets) offsets.fill(NO_SECTOR);
    // A track whose block is as large as the sound one before it and whose information
    // block is the same but for the cylinder and side numbers has its sectors where that
    // one has them, moved by the distance between the blocks: the sectors of a sound
    // image are located once, on its first track.
    TrackInfo previous{};
    bool previousSound = false;
    for (std::size_t track = 0; track < blocks.size(); ++track) {
        TrackInfo info;
        const bool whole = trackInfo(image, blocks[track], info);
        if (previousSound && whole && blocks[track].size == blocks[track - 1].size &&
            std::memcmp(info.data(), previous.data(), info.size()) == 0) {
            const std::size_t distance = blocks[track].offset - blocks[track - 1].offset;
            for (std::size_t index = 0; index < geometry->sectors; ++index) {
                parsed.sectorOffsets[track][index] =
                    parsed.sectorOffsets[track - 1][index] + distance;
            }
        } else {
            const std::size_t faults = parsed.faults.size();
            locateTrack(image, parsed, track, blocks[track], sectors);
            previousSound = whole && parsed.faults.size() == faults;
        }
        previous = info;
    }
    if (blocks.size() < tracks) {
        DskFault missing = trackFault(DskFaultKind::FewerTracks, blocks.size(), geometry->sides);
        missing.count = image[TRACK_COUNT_OFFSET];
        missing.expected = geometry->cylinders;
        parsed.faults.push_back(std::move(missing));
    }
    if (parsed.format == DiscFormat::System && reservedTracksEmpty(image, parsed)) {
        parsed.format = DiscFormat::Vendor;
    }
    layout = std::move(parsed);
    return true;
}

std::vector<std::uint8_t> formatDsk(DiscFormat format) {
    const DiscGeometry& geometry = geometryOf(format);
    const std::size_t tracks = logicalTracks(geometry);
    std::vector<std::uint8_t> image(DISC_INFO_SIZE + tracks * trackBlockSize(geometry), 0);
    appendText(image, 0, EXTENDED_HEADER);
    appendText(image, CREATOR_OFFSET, CREATOR);
    image[TRACK_COUNT_OFFSET] = static_cast<std::uint8_t>(geometry.cylinders);
    image[SIDE_COUNT_OFFSET] = static_cast<std::uint8_t>(geometry.sides);
    for (std::size_t track = 0; track < tracks; ++track) {
        image[TRACK_SIZE_TABLE_OFFSET + track] =
            static_cast<std::uint8_t>(trackBlockSize(geometry) / 256);
        formatTrack(image, geometry, track);
    }
    return image;
}

namespace {

template <typename Byte>
std::span<Byte> sectorIn(std::span<Byte> image, const DskLayout& layout, std::size_t sector) {
    const DiscGeometry& geometry = geometryOf(layout.format);
    const std::size_t track = geometry.reservedTracks + sector / geometry.sectors;
    if (track >= layout.sectorOffsets.size()) return {};
    const std::size_t offset = layout.sectorOffsets[track][sector % geometry.sectors];
    if (offset == NO_SECTOR || offset > image.size() || image.size() - offset < SECTOR_SIZE) {
        return {};
    }
    return image.subspan(offset, SECTOR_SIZE);
}

}  // namespace

std::span<const std::uint8_t> logicalSector(ByteView image, const DskLayout& layout,
                                            std::size_t sector) {
    return sectorIn(image, layout, sector);
}

std::span<std::uint8_t> logicalSector(std::span<std::uint8_t> image, const DskLayout& layout,
                                      std::size_t sector) {
    return sectorIn(image, layout, sector);
}
