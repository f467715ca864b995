#include "disc/dsk_image.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include "console/hex_parse.hpp"
#include "console/text_format.hpp"

namespace {

using Bytes = std::span<const std::uint8_t>;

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
constexpr std::uint8_t GAP3_AMSDOS = 0x4E;
constexpr std::uint8_t FILLER = 0xE5;
constexpr std::uint8_t DATA_FIRST_ID = 0xC1;
constexpr std::uint8_t SYSTEM_FIRST_ID = 0x41;
constexpr std::uint8_t IBM_FIRST_ID = 0x01;
constexpr std::size_t TRACK_BLOCK_SIZE = TRACK_INFO_SIZE + SECTORS_PER_TRACK * SECTOR_SIZE;
// The order in which a CPC lays out the IDs of a track, less the first ID.
constexpr std::array<std::uint8_t, SECTORS_PER_TRACK> CPC_INTERLEAVE = {0, 5, 1, 6, 2, 7, 3, 8, 4};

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

std::uint8_t firstSectorId(DiscFormat format) {
    return format == DiscFormat::Data ? DATA_FIRST_ID : SYSTEM_FIRST_ID;
}

std::string trackPrefix(std::size_t track, bool english) {
    return (english ? "track " : "piste ") + std::to_string(track) + (english ? ": " : " : ");
}

// "piste 3 : <french>/track 3: <english>"
std::string trackFault(std::size_t track, const std::string& french, const std::string& english) {
    return trackPrefix(track, false) + french + "/" + trackPrefix(track, true) + english;
}

std::size_t word(Bytes bytes, std::size_t offset) {
    return bytes[offset] + 256u * bytes[offset + 1];
}

bool startsWith(Bytes bytes, std::string_view text) {
    return bytes.size() >= text.size() &&
           std::equal(text.begin(), text.end(), bytes.begin(),
                      [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

// The first bytes of an unknown signature as text, each byte outside 0x20-0x7E as '?'.
std::string shownSignature(Bytes image) {
    std::string shown;
    for (std::size_t i = 0; i < SIGNATURE_SIZE && i < image.size(); ++i) {
        const std::uint8_t byte = image[i];
        shown.push_back(byte >= 0x20 && byte <= 0x7E ? static_cast<char>(byte) : '?');
    }
    return shown;
}

bool checkDiscInfo(Bytes image, std::string& reason) {
    if (image.empty()) {
        reason = "image vide/empty image";
        return false;
    }
    if (image.size() < DISC_INFO_SIZE) {
        reason = "image tronquée : " + frenchCount(image.size(), "octet", "octets") +
                 "/truncated image: " + englishCount(image.size(), "byte", "bytes");
        return false;
    }
    if (!startsWith(image, STANDARD_SIGNATURE) && !startsWith(image, EXTENDED_SIGNATURE)) {
        reason = "signature inconnue/unknown signature: \"" + shownSignature(image) + "\"";
        return false;
    }
    const std::size_t tracks = image[TRACK_COUNT_OFFSET];
    const std::size_t sides = image[SIDE_COUNT_OFFSET];
    if (tracks == 0) {
        reason = "aucune piste/no track";
        return false;
    }
    if (sides != 1) {
        reason = frenchCount(sides, "face", "faces") + ", AMSDOS n'en lit qu'une/" +
                 englishCount(sides, "side", "sides") + ", AMSDOS reads one";
        return false;
    }
    return true;
}

// Where the blocks of the first 40 tracks (or fewer, as many as the image has) lie.
std::vector<TrackBlock> trackBlocks(Bytes image, DskContainer container) {
    const std::size_t tracks = std::min<std::size_t>(image[TRACK_COUNT_OFFSET], AMSDOS_TRACKS);
    std::vector<TrackBlock> blocks(tracks);
    std::size_t offset = DISC_INFO_SIZE;
    for (std::size_t track = 0; track < tracks; ++track) {
        const std::size_t size = container == DskContainer::Standard
                                     ? word(image, TRACK_SIZE_OFFSET)
                                     : std::size_t{256} * image[TRACK_SIZE_TABLE_OFFSET + track];
        blocks[track] = {offset, size};
        offset += size;
    }
    return blocks;
}

// The sector list of the track block `block`, or nothing (with the fault) when the
// block cannot be read.
std::optional<std::vector<SectorInfo>> readSectorList(Bytes image, DskContainer container,
                                                      std::size_t track, TrackBlock block,
                                                      std::string& fault) {
    if (block.size == 0) {
        fault = trackFault(track, "non formatée", "not formatted");
        return std::nullopt;
    }
    if (block.size < TRACK_INFO_SIZE || block.offset > image.size() ||
        image.size() - block.offset < block.size) {
        fault = trackFault(track, "tronquée", "truncated");
        return std::nullopt;
    }
    const Bytes info = image.subspan(block.offset, TRACK_INFO_SIZE);
    if (!startsWith(info, TRACK_SIGNATURE)) {
        fault = trackFault(track, "signature Track-Info absente", "no Track-Info signature");
        return std::nullopt;
    }
    const std::size_t count = std::min<std::size_t>(info[SECTOR_COUNT_OFFSET], MAX_SECTOR_INFOS);
    // A size code above 8 would shift past any track; 8 already does.
    const std::size_t standardLength =
        std::size_t{128} << std::min<std::uint8_t>(info[SIZE_CODE_OFFSET], MAX_SIZE_CODE);
    std::vector<SectorInfo> sectors;
    std::size_t dataOffset = block.offset + TRACK_INFO_SIZE;
    for (std::size_t i = 0; i < count; ++i) {
        const Bytes entry =
            info.subspan(SECTOR_LIST_OFFSET + i * SECTOR_INFO_SIZE, SECTOR_INFO_SIZE);
        const std::size_t length =
            container == DskContainer::Standard ? standardLength : word(entry, 6);
        sectors.push_back({entry[2], entry[3], dataOffset, length});
        dataOffset += length;
    }
    return sectors;
}

std::string idList(const std::vector<SectorInfo>& sectors) {
    std::string ids;
    for (const SectorInfo& sector : sectors) {
        if (!ids.empty()) ids += ' ';
        ids += hexByteText(sector.id);
    }
    return ids;
}

bool hasId(const std::vector<SectorInfo>& sectors, std::uint8_t id) {
    return std::any_of(sectors.begin(), sectors.end(),
                       [id](const SectorInfo& sector) { return sector.id == id; });
}

bool identifyFormat(const std::vector<SectorInfo>& sectors, DiscFormat& format,
                    std::string& reason) {
    if (hasId(sectors, DATA_FIRST_ID)) {
        format = DiscFormat::Data;
        return true;
    }
    if (hasId(sectors, SYSTEM_FIRST_ID)) {
        format = DiscFormat::System;
        return true;
    }
    if (hasId(sectors, IBM_FIRST_ID)) {
        const std::string found = idList(sectors);
        reason = "format IBM (secteurs " + found + ") non pris en charge/IBM format (sectors " +
                 found + ") not supported";
    } else if (sectors.empty()) {
        reason =
            "piste 0 : aucun secteur, ni Data (C1-C9) ni System (41-49)/track 0: no sector, "
            "neither Data (C1-C9) nor System (41-49)";
    } else {
        const std::string found = idList(sectors);
        reason = "piste 0 : secteurs " + found +
                 ", ni Data (C1-C9) ni System (41-49)/track 0: sectors " + found +
                 ", neither Data (C1-C9) nor System (41-49)";
    }
    return false;
}

// The offset of the 512 bytes of sector `id` in `sectors`, or NO_SECTOR with the fault.
std::size_t locateSector(const std::vector<SectorInfo>& sectors, TrackBlock block,
                         std::size_t track, std::uint8_t id, std::string& fault) {
    const auto found = std::find_if(sectors.begin(), sectors.end(),
                                    [id](const SectorInfo& sector) { return sector.id == id; });
    const std::string sector = "secteur " + hexByteText(id);
    const std::string english = "sector " + hexByteText(id);
    if (found == sectors.end()) {
        fault = trackFault(track, sector + " absent", english + " missing");
    } else if (found->sizeCode > MAX_SIZE_CODE) {
        const std::string code = std::to_string(found->sizeCode);
        fault = trackFault(track, sector + " de code de taille " + code,
                           english + " of size code " + code);
    } else if (found->sizeCode != SIZE_CODE_512 || found->dataLength < SECTOR_SIZE) {
        const std::size_t size = std::size_t{128} << found->sizeCode;
        const std::size_t stored = std::min(found->dataLength, SECTOR_SIZE);
        fault = found->sizeCode != SIZE_CODE_512
                    ? trackFault(track, sector + " de " + frenchCount(size, "octet", "octets"),
                                 english + " of " + englishCount(size, "byte", "bytes"))
                    : trackFault(
                          track,
                          sector + " de " + frenchCount(stored, "octet stocké", "octets stockés"),
                          english + " with " + englishCount(stored, "byte", "bytes") + " stored");
    } else if (found->dataOffset + SECTOR_SIZE > block.offset + block.size) {
        fault = trackFault(track, sector + " hors du bloc de piste",
                           english + " outside its track block");
    } else {
        return found->dataOffset;
    }
    return NO_SECTOR;
}

void locateTrack(Bytes image, DskLayout& layout, std::size_t track, TrackBlock block) {
    std::array<std::size_t, SECTORS_PER_TRACK>& offsets = layout.sectorOffsets[track];
    std::string fault;
    const auto sectors = readSectorList(image, layout.container, track, block, fault);
    if (sectors) {
        const std::uint8_t first = firstSectorId(layout.format);
        // One fault a track is enough to say why it cannot be written; the later
        // sectors are still located so that what can be read is read.
        std::string sectorFault;
        for (std::size_t index = 0; index < SECTORS_PER_TRACK; ++index) {
            offsets[index] = locateSector(*sectors, block, track,
                                          static_cast<std::uint8_t>(first + index), sectorFault);
            if (fault.empty()) fault = sectorFault;
        }
    }
    if (!fault.empty()) layout.faults.push_back({track, fault});
}

void appendText(std::vector<std::uint8_t>& image, std::size_t offset, std::string_view text) {
    std::copy(text.begin(), text.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
}

void formatTrack(std::vector<std::uint8_t>& image, std::size_t track, std::uint8_t first) {
    const std::size_t offset = DISC_INFO_SIZE + track * TRACK_BLOCK_SIZE;
    appendText(image, offset, TRACK_HEADER);
    image[offset + TRACK_NUMBER_OFFSET] = static_cast<std::uint8_t>(track);
    image[offset + SIZE_CODE_OFFSET] = SIZE_CODE_512;
    image[offset + SECTOR_COUNT_OFFSET] = SECTORS_PER_TRACK;
    image[offset + GAP3_OFFSET] = GAP3_AMSDOS;
    image[offset + FILLER_OFFSET] = FILLER;
    for (std::size_t i = 0; i < SECTORS_PER_TRACK; ++i) {
        const std::size_t entry = offset + SECTOR_LIST_OFFSET + i * SECTOR_INFO_SIZE;
        image[entry] = static_cast<std::uint8_t>(track);
        image[entry + 2] = static_cast<std::uint8_t>(first + CPC_INTERLEAVE[i]);
        image[entry + 3] = SIZE_CODE_512;
        image[entry + 6] = SECTOR_SIZE & 0xFF;
        image[entry + 7] = SECTOR_SIZE >> 8;
    }
    std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(offset + TRACK_INFO_SIZE),
                SECTORS_PER_TRACK * SECTOR_SIZE, FILLER);
}

}  // namespace

std::size_t reservedTracks(DiscFormat format) { return format == DiscFormat::Data ? 0 : 2; }

std::size_t logicalSectorCount(DiscFormat format) {
    return (AMSDOS_TRACKS - reservedTracks(format)) * SECTORS_PER_TRACK;
}

bool parseDsk(Bytes image, DskLayout& layout, std::string& reason) {
    if (!checkDiscInfo(image, reason)) return false;
    DskLayout parsed;
    parsed.container =
        startsWith(image, STANDARD_SIGNATURE) ? DskContainer::Standard : DskContainer::Extended;
    const std::vector<TrackBlock> blocks = trackBlocks(image, parsed.container);
    const auto firstTrack = readSectorList(image, parsed.container, 0, blocks[0], reason);
    if (!firstTrack || !identifyFormat(*firstTrack, parsed.format, reason)) return false;
    if (parsed.container == DskContainer::Standard && blocks[0].size < TRACK_BLOCK_SIZE) {
        reason = "taille de piste " + frenchCount(blocks[0].size, "octet", "octets") + ", " +
                 std::to_string(TRACK_BLOCK_SIZE) + " attendus/track size " +
                 englishCount(blocks[0].size, "byte", "bytes") + ", " +
                 std::to_string(TRACK_BLOCK_SIZE) + " expected";
        return false;
    }

    parsed.sectorOffsets.assign(AMSDOS_TRACKS, {});
    for (auto& offsets : parsed.sectorOffsets) offsets.fill(NO_SECTOR);
    for (std::size_t track = 0; track < blocks.size(); ++track) {
        locateTrack(image, parsed, track, blocks[track]);
    }
    if (blocks.size() < AMSDOS_TRACKS) {
        parsed.faults.push_back(
            {blocks.size(), frenchCount(blocks.size(), "piste", "pistes") + " au lieu de 40/" +
                                englishCount(blocks.size(), "track", "tracks") + " instead of 40"});
    }
    layout = std::move(parsed);
    return true;
}

std::vector<std::uint8_t> formatDsk(DiscFormat format) {
    std::vector<std::uint8_t> image(DISC_INFO_SIZE + AMSDOS_TRACKS * TRACK_BLOCK_SIZE, 0);
    appendText(image, 0, EXTENDED_HEADER);
    appendText(image, CREATOR_OFFSET, CREATOR);
    image[TRACK_COUNT_OFFSET] = AMSDOS_TRACKS;
    image[SIDE_COUNT_OFFSET] = 1;
    for (std::size_t track = 0; track < AMSDOS_TRACKS; ++track) {
        image[TRACK_SIZE_TABLE_OFFSET + track] = TRACK_BLOCK_SIZE / 256;
        formatTrack(image, track, firstSectorId(format));
    }
    return image;
}

namespace {

template <typename Byte>
std::span<Byte> sectorIn(std::span<Byte> image, const DskLayout& layout, std::size_t sector) {
    const std::size_t track = reservedTracks(layout.format) + sector / SECTORS_PER_TRACK;
    if (track >= layout.sectorOffsets.size()) return {};
    const std::size_t offset = layout.sectorOffsets[track][sector % SECTORS_PER_TRACK];
    if (offset == NO_SECTOR || offset > image.size() || image.size() - offset < SECTOR_SIZE) {
        return {};
    }
    return image.subspan(offset, SECTOR_SIZE);
}

}  // namespace

std::span<const std::uint8_t> logicalSector(Bytes image, const DskLayout& layout,
                                            std::size_t sector) {
    return sectorIn(image, layout, sector);
}

std::span<std::uint8_t> logicalSector(std::span<std::uint8_t> image, const DskLayout& layout,
                                      std::size_t sector) {
    return sectorIn(image, layout, sector);
}
