/*
 * Turns the directory of a disc image into a catalogue of files and carries changes back into the
 * image's bytes. Reading goes from the container's layout to directory entries, which
 * CatalogueBuilder gathers by user and name, sorts by extent and checks while it assigns each
 * block to its first holder. AmsdosDisc keeps the image and that catalogue side by side, and its
 * changing methods update both. They make all their refusals before the first write, because
 * nothing is rolled back afterwards. Both directions reach the image through entryIn and recordIn,
 * which turn entry and block numbers into logical sectors and return an empty span when there is
 * nothing to reach.
 */
#include "disc/amsdos_disc.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

#include "header/amsdos_header.hpp"

namespace {

using ByteView = std::span<const std::uint8_t>;

constexpr std::size_t ENTRY_SIZE = 32;
constexpr std::size_t RECORDS_PER_SECTOR = SECTOR_SIZE / DISC_RECORD_SIZE;
constexpr std::size_t ENTRIES_PER_SECTOR = SECTOR_SIZE / ENTRY_SIZE;
// The records of one 16 KB extent, the most an RC counts.
constexpr std::size_t RECORDS_PER_EXTENT = 128;
constexpr std::size_t BLOCK_NUMBER_BYTES = 16;
constexpr std::uint8_t FREE_ENTRY = 0xE5;
// Bit 7 of a name byte is no part of the character: entryName clears it, and the two flags read
// here are those at READ_ONLY and SYSTEM.
constexpr std::uint8_t ATTRIBUTE_BIT = 0x80;

// Offsets in a directory entry.
constexpr std::size_t USER = 0;
constexpr std::size_t NAME = 1;
constexpr std::size_t READ_ONLY = 9;
constexpr std::size_t SYSTEM = 10;
constexpr std::size_t EX = 12;
constexpr std::size_t S1 = 13;
constexpr std::size_t S2 = 14;
constexpr std::size_t RC = 15;
constexpr std::size_t BLOCKS = 16;
// EX holds the low 5 bits of the extent number, S2 the 6 above them.
constexpr std::uint8_t EX_MASK = 0x1F;
constexpr std::uint8_t S2_MASK = 0x3F;
constexpr std::size_t EX_BITS = 5;

// Rounds up, so 129 bytes make 2 records of 128 and 0 bytes make none. `divisor` must not be 0.
std::size_t ceilDiv(std::size_t value, std::size_t divisor) {
    return (value + divisor - 1) / divisor;
}

std::size_t sectorsPerBlock(const DiscFileSystem& system) { return system.blockSize / SECTOR_SIZE; }

std::size_t recordsPerBlock(const DiscFileSystem& system) {
    return system.blockSize / DISC_RECORD_SIZE;
}

std::size_t recordsPerEntry(const DiscFileSystem& system) {
    return system.extentsPerEntry * RECORDS_PER_EXTENT;
}

// 16 slots with one-byte block numbers, 8 with two-byte ones; blockNumberBytes must be set before
// this is called.
std::size_t blocksPerEntry(const DiscFileSystem& system) {
    return BLOCK_NUMBER_BYTES / system.blockNumberBytes;
}

// The block number in slot `slot` of `entry`: one byte, or two, low byte first.
std::size_t blockInSlot(ByteView entry, const DiscFileSystem& system, std::size_t slot) {
    // With two-byte numbers, slot 3 is at bytes 22 and 23 of the entry (16 + 3 * 2); with one-byte
    // numbers it is byte 19.
    const std::size_t at = BLOCKS + slot * system.blockNumberBytes;
    return system.blockNumberBytes == 1 ? entry[at] : entry[at] + 256u * entry[at + 1];
}

// The records an entry holds: its 16 KB extents before the last (the low bits of EX
// that EXM covers) and the last one's RC, up to 128.
std::size_t entryRecords(ByteView entry, const DiscFileSystem& system) {
    // The mask works because extentsPerEntry is 1 or 2, a power of two. With 2, EX 3 and RC 40
    // give one full extent and 40 records, 168 in all; with 1 the mask is 0 and RC alone counts.
    const std::size_t fullExtents = entry[EX] & (system.extentsPerEntry - 1);
    return fullExtents * RECORDS_PER_EXTENT + std::min<std::size_t>(entry[RC], RECORDS_PER_EXTENT);
}

// A directory entry's 32 bytes, or an empty span when its sector cannot be read.
template <typename Byte>
std::span<Byte> entryIn(std::span<Byte> image, const DskLayout& layout, std::size_t entry) {
    // The directory starts at logical sector 0, so an entry's number alone gives its sector and
    // its place in it.
    const auto sector = logicalSector(image, layout, entry / ENTRIES_PER_SECTOR);
    if (sector.empty()) return {};
    return sector.subspan((entry % ENTRIES_PER_SECTOR) * ENTRY_SIZE, ENTRY_SIZE);
}

// Clears bit 7 of every name byte, so that the entries of one file share one key whatever
// attributes they carry.
AmsdosName entryName(ByteView entry) {
    AmsdosName name;
    for (std::size_t i = 0; i < name.size(); ++i) {
        name[i] = static_cast<std::uint8_t>(entry[NAME + i] & ~ATTRIBUTE_BIT);
    }
    return name;
}

// EX 2 with S2 1 is extent 34: 1 * 32 + 2.
std::size_t extentNumber(ByteView entry) {
    const std::size_t high = entry[S2] & S2_MASK;
    const std::size_t low = entry[EX] & EX_MASK;
    return (high << EX_BITS) | low;
}

// What the directory says, built entry by entry.
class CatalogueBuilder {
  public:
    // owner_ takes its size from totalBlocks, so that field must be set before the builder is
    // made. Then addEntry is called for each directory entry, and finish once.
    CatalogueBuilder(ByteView image, DiscCatalogue& catalogue)
        : image_(image), catalogue_(catalogue), owner_(catalogue.totalBlocks, NO_OWNER) {}

    void addEntry(std::size_t index, ByteView entry) {
        if (entry[USER] == FREE_ENTRY) ++catalogue_.freeEntries;
        // A free entry leaves here too, once counted, since 0xE5 is above 31.
        if (entry[USER] > BLOCK_HOLDER_MAX) return;
        const auto key = std::make_pair(entry[USER], entryName(entry));
        extents_[key].push_back({extentNumber(entry), index});
    }

    // Works on one file at a time: the newest element of files_ is the current file, to which
    // addExtent, claimBlock and tell all refer. The map's key order, by user and then by name,
    // becomes the order of the catalogue.
    void finish() {
        for (auto& [key, extents] : extents_) {
            // Pairs compare by extent number, then by entry index, so two entries of the same
            // extent stay in directory order.
            std::stable_sort(extents.begin(), extents.end());
            files_.emplace_back();
            files_.back().user = key.first;
            files_.back().name = key.second;
            for (std::size_t i = 0; i < extents.size(); ++i) addExtent(extents, i);
        }
        // Files move to the catalogue only when all of them have claimed their blocks, because a
        // later file can still add a BlockTwice damage to an earlier one in files_.
        for (DiscFile& file : files_) {
            if (file.user <= USER_MAX) {
                catalogue_.files.push_back(std::move(file));
            } else {
                catalogue_.otherBlocks.insert(catalogue_.otherBlocks.end(), file.blocks.begin(),
                                              file.blocks.end());
            }
        }
        // Directory blocks have no owner in owner_ and would count as free, so the count starts
        // after them; the min keeps the start within owner_ on a disc with fewer blocks than that.
        catalogue_.freeBlocks = static_cast<std::size_t>(
            std::count(owner_.begin() + static_cast<std::ptrdiff_t>(std::min(
                                            catalogue_.fileSystem.directoryBlocks, owner_.size())),
                       owner_.end(), NO_OWNER));
    }

  private:
    using Extents = std::vector<std::pair<std::size_t, std::size_t>>;  // number, entry
    static constexpr std::size_t NO_OWNER = static_cast<std::size_t>(-1);

    DiscFile& current() { return files_.back(); }

    // The entry is used without a test for an empty span: readDirectory has already reached every
    // directory sector before the builder runs.
    void addExtent(const Extents& extents, std::size_t i) {
        DiscFile& file = current();
        const ByteView entry = entryIn(image_, catalogue_.layout, extents[i].second);
        // The file's attributes come from its first extent alone; the bits of its other entries
        // are not compared.
        if (i == 0) {
            file.readOnly = (entry[READ_ONLY] & ATTRIBUTE_BIT) != 0;
            file.system = (entry[SYSTEM] & ATTRIBUTE_BIT) != 0;
        }
        // readFile walks this list to put the bytes in order, so it must follow the sorted
        // extents, not the directory.
        file.entries.push_back(extents[i].second);
        const DiscFileSystem& system = catalogue_.fileSystem;
        const std::size_t records = entryRecords(entry, system);
        // Another system's extents follow its own rules; only its blocks concern us.
        const bool ours = file.user <= USER_MAX;
        if (ours) checkSequence(extents, i, entry[RC], records);
        if (ours && entry[RC] > RECORDS_PER_EXTENT) {
            tell({.kind = DiscDamageKind::RecordCountTooLarge,
                  .extent = extents[i].first,
                  .records = entry[RC]});
        }
        file.records += records;
        // Only the last entry's count matters. A value of 128 or more is ignored, which leaves
        // lastRecordBytes at 0, a full last record.
        if (i + 1 == extents.size() && entry[S1] < DISC_RECORD_SIZE)
            file.lastRecordBytes = entry[S1];
        addBlocks(entry, extents[i].first, records, ours);
    }

    // Where an entry of `extents` comes in its file: its extent number over the
    // extents an entry holds.
    std::size_t place(const Extents& extents, std::size_t i) const {
        // With two extents to an entry, extents 0 and 1 are both place 0, and extent 3 is place 1.
        // Comparing places rather than extent numbers lets an entry be numbered by its last
        // extent.
        return extents[i].first / catalogue_.fileSystem.extentsPerEntry;
    }

    void checkSequence(const Extents& extents, std::size_t i, std::size_t rc, std::size_t records) {
        const std::size_t extent = extents[i].first;
        // The first entry must be at place 0 and each later one just after its predecessor. With
        // one extent to an entry, extents 0, 1 and 3 expect place 2 at the third, so extent 2 is
        // told missing. A wider gap is told once, by its first extent.
        const std::size_t expected = i == 0 ? 0 : place(extents, i - 1) + 1;
        if (i > 0 && place(extents, i) == place(extents, i - 1)) {
            tell({.kind = DiscDamageKind::ExtentTwice, .extent = extent});
        } else if (place(extents, i) != expected) {
            tell({.kind = DiscDamageKind::ExtentMissing,
                  .extent = expected * catalogue_.fileSystem.extentsPerEntry});
        }
        // Only the last entry may hold fewer records than an entry holds; a twin is
        // told as such, and more than 128 as such.
        if (i + 1 < extents.size() && place(extents, i + 1) != place(extents, i) &&
            records < recordsPerEntry(catalogue_.fileSystem)) {
            tell({.kind = DiscDamageKind::ExtentNotFull, .extent = extent, .records = rc});
        }
    }

    // Lists and claims the blocks of one entry, for other systems' files too, since their blocks
    // must count as used. Only the comparison with the record count is kept to users 0 to 15.
    void addBlocks(ByteView entry, std::size_t extent, std::size_t records, bool ours) {
        const DiscFileSystem& system = catalogue_.fileSystem;
        std::size_t listed = 0;
        bool hole = false;  // a block listed after an unused slot
        for (std::size_t slot = 0; slot < blocksPerEntry(system); ++slot) {
            const std::size_t block = blockInSlot(entry, system, slot);
            // Zero marks an unused slot.
            if (block == 0) continue;
            // `listed` falls behind `slot` once a slot was skipped: for slots 5, 0, 7, the third
            // has slot 2 and listed 1, so there is a hole. It matters because readFile finds a
            // record's block by its slot.
            hole = hole || listed < slot;
            ++listed;
            // The number is kept even when claimBlock then finds it out of range, so code that
            // indexes by `blocks` must check the bound, as freeBlocks does.
            current().blocks.push_back(static_cast<BlockNumber>(block));
            claimBlock(block);
        }
        // With blocks of 1 KB, 8 records each, 20 records need 3 blocks. Fewer or more than that
        // are both told as damage.
        const std::size_t needed = ceilDiv(records, recordsPerBlock(system));
        if (ours && (listed != needed || hole)) {
            tell({.kind = DiscDamageKind::RecordsWithoutBlocks,
                  .extent = extent,
                  .records = entry[RC],
                  .blocks = listed});
        }
    }

    // The two range tests come first because the last two index owner_, which has one element per
    // block of the disc.
    void claimBlock(std::size_t block) {
        if (block < catalogue_.fileSystem.directoryBlocks) {
            tell({.kind = DiscDamageKind::BlockInDirectory, .block = block});
        } else if (block >= owner_.size()) {
            tell({.kind = DiscDamageKind::BlockPastEnd, .block = block});
        } else if (owner_[block] != NO_OWNER) {
            // This may be the current file itself, when it lists a block twice. The reference
            // stays valid through tell, which adds to the damage lists and not to files_.
            DiscFile& owner = files_[owner_[block]];
            tell({.kind = DiscDamageKind::BlockTwice,
                  .block = block,
                  .otherUser = owner.user,
                  .otherName = owner.name});
            // The first holder's bytes are no more its own than the second's.
            if (&owner != &current()) owner.damage.push_back(catalogue_.damage.back());
        } else {
            // The current file is the last of files_, hence its index. An index is stored because
            // files_ can move its elements as it grows.
            owner_[block] = files_.size() - 1;
        }
    }

    // Tells `told`, a damage of the current file, in its list and the catalogue's.
    void tell(DiscDamage told) {
        // The caller fills in only what is specific to the damage; the file's user and name are
        // added here. The catalogue's copy goes last in its list, where claimBlock picks it up for
        // the first holder.
        told.user = current().user;
        told.name = current().name;
        current().damage.push_back(told);
        catalogue_.damage.push_back(told);
    }

    ByteView image_;
    DiscCatalogue& catalogue_;
    std::vector<DiscFile> files_;     // every user 0 to 31, in key order
    std::vector<std::size_t> owner_;  // the index in files_ of the file each block belongs to
    std::map<std::pair<std::uint8_t, AmsdosName>, Extents> extents_;
};

}  // namespace

// The changing methods of AmsdosDisc test this first, because their counts need a sound directory:
// with no damage told, each listed block is in range, outside the directory and held once.
bool isDamaged(const DiscCatalogue& catalogue) {
    return !catalogue.layout.faults.empty() || !catalogue.damage.empty();
}

bool readCatalogue(ByteView image, DiscCatalogue& catalogue, DiscReadFault& fault) {
    DskLayout layout;
    // Clears what an earlier call left, so that `directory` is false when parseDsk fails.
    fault = {};
    if (!parseDsk(image, layout, fault.container)) return false;
    return readDirectory(image, std::move(layout), catalogue, fault);
}

// Fills a local catalogue and moves it out at the very end, so a failure leaves the caller's as it
// was. Every directory sector is tried first; only then are entries read without a test.
bool readDirectory(ByteView image, DskLayout layout, DiscCatalogue& catalogue,
                   DiscReadFault& fault) {
    DiscCatalogue read;
    read.layout = std::move(layout);
    const DiscGeometry& geometry = geometryOf(read.layout.format);
    read.fileSystem = fileSystemOf(read.layout.format);
    for (std::size_t entry = 0; entry < read.fileSystem.directoryEntries;
         entry += ENTRIES_PER_SECTOR) {
        if (entryIn(image, read.layout, entry).empty()) {
            // Finds the track of the unreadable sector from the entry number: with 2 reserved
            // tracks and 9 sectors to a track, directory sector 3 is on track 2 + 3 / 9 = 2. The
            // first container fault of that track, if there is one, goes with the answer.
            const std::size_t directoryTrack =
                geometry.reservedTracks + entry / ENTRIES_PER_SECTOR / geometry.sectors;
            const auto found = std::find_if(
                read.layout.faults.begin(), read.layout.faults.end(),
                [directoryTrack](const DskFault& f) { return f.track == directoryTrack; });
            fault = {};
            fault.directory = true;
            if (found != read.layout.faults.end()) fault.container = *found;
            return false;
        }
    }
    // The division drops sectors at the end that do not fill a block.
    read.totalBlocks = logicalSectorCount(read.layout.format) / sectorsPerBlock(read.fileSystem);
    CatalogueBuilder builder(image, read);
    for (std::size_t entry = 0; entry < read.fileSystem.directoryEntries; ++entry) {
        builder.addEntry(entry, entryIn(image, read.layout, entry));
    }
    builder.finish();
    catalogue = std::move(read);
    return true;
}

// The order of the steps counts: the block size gives the number of blocks, that gives the width
// of a block number, and that gives the slots which extentsPerEntry is worked out from. Sixteen
// slots of 2 KB cover 32 KB, two extents; eight slots of 2 KB, or sixteen of 1 KB, cover one.
DiscFileSystem fileSystemOf(DiscFormat format) {
    const DiscGeometry& geometry = geometryOf(format);
    DiscFileSystem system;
    system.blockSize = geometry.blockSize;
    system.directoryEntries = geometry.directoryEntries;
    // 64 entries of 32 bytes take 2 KB: two blocks of 1 KB.
    system.directoryBlocks = ceilDiv(geometry.directoryEntries * ENTRY_SIZE, geometry.blockSize);
    const std::size_t blocks = logicalSectorCount(format) / sectorsPerBlock(system);
    // Exactly 256 blocks still fit one byte, as their numbers run from 0 to 255.
    system.blockNumberBytes = blocks > 256 ? 2 : 1;
    // An entry holds as many 16 KB extents as its block numbers cover.
    system.extentsPerEntry =
        blocksPerEntry(system) * geometry.blockSize / (RECORDS_PER_EXTENT * DISC_RECORD_SIZE);
    return system;
}

// Counts from the records, not from the blocks listed: 9 records are 1152 bytes, which take two
// blocks of 1 KB and show as 2.
std::size_t fileSizeKb(const DiscCatalogue& catalogue, const DiscFile& file) {
    const std::size_t blockSize = catalogue.fileSystem.blockSize;
    return ceilDiv(file.records * DISC_RECORD_SIZE, blockSize) * (blockSize / DISC_KB);
}

std::size_t freeKb(const DiscCatalogue& catalogue) {
    return catalogue.freeBlocks * (catalogue.fileSystem.blockSize / DISC_KB);
}

// The pointer returned goes into catalogue.files, so it holds only until a file is added to or
// removed from that vector.
const DiscFile* findFile(const DiscCatalogue& catalogue, std::uint8_t user,
                         const AmsdosName& name) {
    AmsdosName wanted = name;
    // Names read from the directory have bit 7 cleared, so the wanted name must lose it too for
    // the comparison to match.
    for (std::uint8_t& character : wanted) character &= static_cast<std::uint8_t>(~ATTRIBUTE_BIT);
    for (const DiscFile& file : catalogue.files) {
        if (file.user == user && file.name == wanted) return &file;
    }
    return nullptr;
}

const DiscFile* findShownName(const DiscCatalogue& catalogue, std::uint8_t user,
                              std::string_view shown) {
    for (const DiscFile& file : catalogue.files) {
        if (file.user == user && isShownAs(file.name, shown)) return &file;
    }
    return nullptr;
}

// The pointers go into catalogue.files: a caller that erases or puts files while walking the
// result must look them up again.
std::vector<const DiscFile*> findMatching(const DiscCatalogue& catalogue, std::uint8_t user,
                                          const NamePattern& pattern) {
    std::vector<const DiscFile*> found;
    for (const DiscFile& file : catalogue.files) {
        if (file.user == user && matchesPattern(pattern, file.name)) found.push_back(&file);
    }
    return found;
}

namespace {

// The 128 bytes of record `record` of block `block`, or an empty span when the
// block is not on the disc or its sector cannot be read.
template <typename Byte>
std::span<Byte> recordIn(std::span<Byte> image, const DiscCatalogue& catalogue, std::size_t block,
                         std::size_t record) {
    // Directory blocks are refused as well as blocks past the end. An unused slot, which reads as
    // block 0, therefore gives an empty span and not bytes of the directory.
    if (block < catalogue.fileSystem.directoryBlocks || block >= catalogue.totalBlocks) return {};
    // Blocks are numbered from logical sector 0, where the directory starts, so no offset is added
    // for it.
    const std::size_t sector =
        block * sectorsPerBlock(catalogue.fileSystem) + record / RECORDS_PER_SECTOR;
    const auto data = logicalSector(image, catalogue.layout, sector);
    if (data.empty()) return {};
    return data.subspan((record % RECORDS_PER_SECTOR) * DISC_RECORD_SIZE, DISC_RECORD_SIZE);
}

// Called after recordIn gave an empty span; it repeats the range test there to tell a bad block
// number from a sector that cannot be reached.
DiscFault unreadableBlock(std::size_t block, const DiscCatalogue& catalogue) {
    const bool outside =
        block < catalogue.fileSystem.directoryBlocks || block >= catalogue.totalBlocks;
    return {.kind = outside ? DiscFaultKind::BlockOutsideFiles : DiscFaultKind::BlockUnreadable,
            .block = block};
}

// Writes entry `place` of a file (0 for its first), which holds `records` records in
// `blocks`: EX and S2 number its last 16 KB extent, RC counts that extent's records.
void writeEntry(std::span<std::uint8_t> entry, const DiscFileSystem& system, std::uint8_t user,
                const AmsdosName& name, std::size_t place, std::size_t records,
                std::span<const BlockNumber> blocks) {
    // The zeros matter beyond tidiness: they clear block numbers left by an erased file in the
    // slots not filled below, and set S1 to 0, which means a full last record.
    std::fill(entry.begin(), entry.end(), 0);
    entry[USER] = user;
    std::copy(name.begin(), name.end(), entry.begin() + NAME);
    // One is taken off first so that a full last extent keeps RC 128: 256 records give one extent
    // before the last and RC 128, not two and RC 0. No records at all give RC 0.
    const std::size_t fullExtents = records == 0 ? 0 : (records - 1) / RECORDS_PER_EXTENT;
    // With two extents to an entry, place 17 holding 168 records ends in extent 35: EX 3, S2 1, RC
    // 40.
    const std::size_t extent = place * system.extentsPerEntry + fullExtents;
    entry[EX] = static_cast<std::uint8_t>(extent & EX_MASK);
    entry[S2] = static_cast<std::uint8_t>((extent >> EX_BITS) & S2_MASK);
    entry[RC] = static_cast<std::uint8_t>(records - fullExtents * RECORDS_PER_EXTENT);
    for (std::size_t slot = 0; slot < blocks.size(); ++slot) {
        const std::size_t at = BLOCKS + slot * system.blockNumberBytes;
        entry[at] = static_cast<std::uint8_t>(blocks[slot] & 0xFF);
        if (system.blockNumberBytes == 2)
            entry[at + 1] = static_cast<std::uint8_t>(blocks[slot] >> 8);
    }
}

// Goes through every record of the blocks, not just those `bytes` fills. With blocks of 1 KB and
// 200 bytes, record 0 is full, record 1 takes 72 bytes and 56 of padding, and records 2 to 7 are
// all padding. Each block must be one that recordIn can reach, since the span is written without a
// test.
void writeRecords(std::span<std::uint8_t> image, const DiscCatalogue& catalogue,
                  const std::vector<BlockNumber>& blocks, ByteView bytes, std::uint8_t padding) {
    const std::size_t perBlock = recordsPerBlock(catalogue.fileSystem);
    for (std::size_t record = 0; record < blocks.size() * perBlock; ++record) {
        const auto data = recordIn(image, catalogue, blocks[record / perBlock], record % perBlock);
        // Past the end of `bytes` the start stops at its size, which makes the length 0 instead of
        // letting the subtraction below wrap.
        const std::size_t start = std::min(record * DISC_RECORD_SIZE, bytes.size());
        const std::size_t length = std::min(DISC_RECORD_SIZE, bytes.size() - start);
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(start), length, data.begin());
        std::fill(data.begin() + static_cast<std::ptrdiff_t>(length), data.end(), padding);
    }
}

// The lowest `count` blocks that no entry but those of `replaced` names.
std::vector<BlockNumber> freeBlocks(const DiscCatalogue& catalogue, const DiscFile* replaced,
                                    std::size_t count) {
    // Usage is worked out anew from the files' lists, so no map of blocks has to be kept in step
    // with each change.
    std::vector<bool> used(catalogue.totalBlocks, false);
    const auto markUsed = [&used](const std::vector<BlockNumber>& blocks) {
        for (const BlockNumber block : blocks) {
            if (block < used.size()) used[block] = true;
        }
    };
    for (const DiscFile& file : catalogue.files) {
        // Compared by address: `replaced` must point into catalogue.files, as findFile's result
        // does, or be null.
        if (&file != replaced) markUsed(file.blocks);
    }
    markUsed(catalogue.otherBlocks);
    std::vector<BlockNumber> blocks;
    for (std::size_t block = catalogue.fileSystem.directoryBlocks;
         block < used.size() && blocks.size() < count; ++block) {
        if (!used[block]) blocks.push_back(static_cast<BlockNumber>(block));
    }
    // May be shorter than `count` when the disc has too little room; putFile calls checkRoom
    // first.
    return blocks;
}

// Counts the blocks and entries of the file to be replaced as free before anything is erased: with
// 3 blocks free and 5 in the old file, a file of 8 blocks fits. Blocks are tested first, so
// DiscFull is the fault when both run short.
bool checkRoom(const DiscCatalogue& catalogue, const DiscFile* replaced, std::size_t blocks,
               std::size_t entries, DiscFault& fault) {
    const std::size_t freeBlocks = catalogue.freeBlocks + (replaced ? replaced->blocks.size() : 0);
    const std::size_t freeEntries =
        catalogue.freeEntries + (replaced ? replaced->entries.size() : 0);
    if (blocks > freeBlocks) {
        const std::size_t blockKb = catalogue.fileSystem.blockSize / DISC_KB;
        fault = {.kind = DiscFaultKind::DiscFull,
                 .needed = blocks * blockKb,
                 .room = freeBlocks * blockKb};
        return false;
    }
    if (entries > freeEntries) {
        fault = {.kind = DiscFaultKind::DirectoryFull, .needed = entries, .room = freeEntries};
        return false;
    }
    return true;
}

// The file that `bytes` make once written into `entries` and `blocks`, as reading the
// directory again would give it.
DiscFile writtenFile(std::uint8_t user, const AmsdosName& name, std::size_t records,
                     const std::vector<std::size_t>& entries, std::vector<BlockNumber> blocks) {
    // The fields not set keep their defaults: lastRecordBytes 0 agrees with the S1 that writeEntry
    // leaves at zero, and a replaced file's attributes are not carried over.
    DiscFile file;
    file.user = user;
    file.name = name;
    file.records = records;
    file.blocks = std::move(blocks);
    file.entries = entries;
    return file;
}

}  // namespace

std::span<const std::uint8_t> withoutRecordPadding(ByteView bytes) {
    // Bytes 0 to 68 at zero hold no length anyone wrote: every record is kept.
    const std::optional<AmsdosHeader> header = leadingHeader(bytes);
    if (!header || isBlankHeader(*header)) return bytes;
    const std::size_t length = headerFileLength(*header);
    // A header that claims more than is there cuts nothing. With 512 bytes and a length of 300,
    // 384 bytes follow the header, so the result is the first 428.
    if (length > bytesPastHeader(bytes).size()) return bytes;
    return bytes.first(HEADER_SIZE + length);
}

bool AmsdosDisc::read(std::vector<std::uint8_t> image, DiscReadFault& fault) {
    DiscCatalogue catalogue;
    if (!readCatalogue(image, catalogue, fault)) return false;
    // Both members change only after the directory was read, so a failure leaves the disc as it
    // was.
    image_ = std::move(image);
    catalogue_ = std::move(catalogue);
    return true;
}

// `image` must not be a view of this disc's own bytes: the resize can move them, and memcpy allows
// no overlap.
bool AmsdosDisc::readCopy(ByteView image, DiscReadFault& fault) {
    DiscCatalogue catalogue;
    if (!readCatalogue(image, catalogue, fault)) return false;
    // memcpy, where std::copy would be a memmove: under AddressSanitizer, that is a
    // loop a byte at a time.
    image_.resize(image.size());
    // An empty span may have a null pointer, which memcpy does not accept even for 0 bytes.
    if (!image.empty()) std::memcpy(image_.data(), image.data(), image.size());
    catalogue_ = std::move(catalogue);
    return true;
}

// Takes the record counts and block numbers from the entries in the image; of `file` it uses only
// the entry list and lastRecordBytes.
bool AmsdosDisc::readFile(const DiscFile& file, std::vector<std::uint8_t>& bytes,
                          DiscFault& fault) const {
    const ByteView image(image_);
    const DiscCatalogue& catalogue = catalogue_;
    bytes.clear();
    for (const std::size_t index : file.entries) {
        const ByteView entry = entryIn(image, catalogue.layout, index);
        if (entry.empty()) {
            fault = {.kind = DiscFaultKind::DirectoryUnreadable};
            return false;
        }
        const DiscFileSystem& system = catalogue.fileSystem;
        const std::size_t records = entryRecords(entry, system);
        const std::size_t perBlock = recordsPerBlock(system);
        for (std::size_t record = 0; record < records; ++record) {
            // With 8 records to a block, record 20 is record 4 of the block in slot 2. The limit
            // of 128 in entryRecords keeps the slot within the entry.
            const std::size_t block = blockInSlot(entry, system, record / perBlock);
            const ByteView data = recordIn(image, catalogue, block, record % perBlock);
            if (data.empty()) {
                fault = unreadableBlock(block, catalogue);
                return false;
            }
            bytes.insert(bytes.end(), data.begin(), data.end());
        }
    }
    if (file.lastRecordBytes != 0 && !bytes.empty()) {
        // `bytes` is a whole number of records here, so the subtraction cannot wrap: 3 records
        // with 20 bytes used in the last give 384 - 128 + 20 = 276.
        bytes.resize(bytes.size() - DISC_RECORD_SIZE + file.lastRecordBytes);
    }
    return true;
}

// `file` must be an element of catalogue_.files, as its position is found from its address. The
// erase comes last because it ends the use of that reference; the counts need its lists before
// that.
void AmsdosDisc::removeFile(const DiscFile& file) {
    for (const std::size_t entry : file.entries) {
        // Only the first byte changes; the rest of the entry and the file's blocks keep their
        // bytes until they are reused.
        entryIn(std::span(image_), catalogue_.layout, entry)[USER] = FREE_ENTRY;
    }
    catalogue_.freeBlocks += file.blocks.size();
    catalogue_.freeEntries += file.entries.size();
    catalogue_.files.erase(catalogue_.files.begin() + (&file - catalogue_.files.data()));
}

// Plans everything first (records, entries, blocks, room), then frees the old file, writes the
// data and then the entries. For 20000 bytes with blocks of 1 KB and one extent to an entry, that
// is 157 records, 20 blocks and 2 entries.
DiscOutcome AmsdosDisc::putFile(std::uint8_t user, const AmsdosName& name, ByteView bytes,
                                std::uint8_t padding, bool force, DiscFault& fault) {
    if (isDamaged(catalogue_)) return DiscOutcome::Damaged;
    if (user > USER_MAX) {
        fault = {.kind = DiscFaultKind::WrongUser, .user = user};
        return DiscOutcome::WrongUser;
    }
    const DiscFile* replaced = findFile(catalogue_, user, name);
    if (replaced && replaced->readOnly && !force) {
        fault = {.kind = DiscFaultKind::ReadOnly, .user = user, .name = replaced->name};
        return DiscOutcome::ReadOnly;
    }
    const std::size_t records = ceilDiv(bytes.size(), DISC_RECORD_SIZE);
    const DiscFileSystem& system = catalogue_.fileSystem;
    const std::size_t perEntry = recordsPerEntry(system);
    // An empty file has no records and no blocks, but needs one entry to hold its name.
    const std::size_t entryCount = std::max<std::size_t>(1, ceilDiv(records, perEntry));
    const std::size_t blockCount = ceilDiv(records, recordsPerBlock(system));
    if (!checkRoom(catalogue_, replaced, blockCount, entryCount, fault)) {
        return DiscOutcome::Full;
    }

    // Chosen while `replaced` is still valid, with its blocks open to reuse; removeFile ends the
    // life of that pointer.
    std::vector<BlockNumber> blocks = freeBlocks(catalogue_, replaced, blockCount);
    if (replaced) removeFile(*replaced);
    writeRecords(image_, catalogue_, blocks, bytes, padding);
    std::vector<std::size_t> entries;
    // Not reset for each place: an entry just written starts with a user of 0 to 15, so the search
    // moves past it. The search has no bound of its own; checkRoom has made sure that enough free
    // entries exist.
    std::size_t entry = 0;
    for (std::size_t place = 0; place < entryCount; ++place) {
        while (entryIn(std::span(image_), catalogue_.layout, entry)[USER] != FREE_ENTRY) ++entry;
        const std::size_t first = place * blocksPerEntry(system);
        // The last entry takes what is left: of 20 blocks, with 16 slots, place 1 starts at block
        // 16 and gets 4.
        const std::size_t count = std::min(blocksPerEntry(system), blocks.size() - first);
        writeEntry(entryIn(std::span(image_), catalogue_.layout, entry), system, user, name, place,
                   std::min(perEntry, records - place * perEntry),
                   std::span<const BlockNumber>(blocks).subspan(first, count));
        entries.push_back(entry);
    }
    // removeFile has already given back what the old file held, so only the new file's use is
    // taken off. The size must be read before the list is moved into the catalogue below.
    catalogue_.freeBlocks -= blocks.size();
    catalogue_.freeEntries -= entries.size();
    // In the order reading the directory gives: by user, then name.
    const auto sorted = std::find_if(
        catalogue_.files.begin(), catalogue_.files.end(), [user, &name](const DiscFile& file) {
            return std::tie(file.user, file.name) > std::tie(user, name);
        });
    // The insertion can move the other files, so pointers and references to them taken earlier no
    // longer hold.
    catalogue_.files.insert(sorted, writtenFile(user, name, records, entries, std::move(blocks)));
    return DiscOutcome::Done;
}

DiscOutcome AmsdosDisc::eraseFile(std::uint8_t user, const AmsdosName& name, bool force,
                                  DiscFault& fault) {
    if (isDamaged(catalogue_)) return DiscOutcome::Damaged;
    const DiscFile* file = findFile(catalogue_, user, name);
    if (!file) {
        fault = {.kind = DiscFaultKind::NotFound, .user = user, .name = name};
        return DiscOutcome::NotFound;
    }
    if (file->readOnly && !force) {
        fault = {.kind = DiscFaultKind::ReadOnly, .user = user, .name = file->name};
        return DiscOutcome::ReadOnly;
    }
    // `file` must not be used after this call, which takes its element out of the catalogue.
    removeFile(*file);
    return DiscOutcome::Done;
}

// Has no `force`: a read-only file is accepted, as this is how the flag is taken off. Both bits
// are set to the given values, so a caller changing one must pass the present value of the other.
DiscOutcome AmsdosDisc::setAttributes(std::uint8_t user, const AmsdosName& name,
                                      FileAttributes attributes, DiscFault& fault) {
    if (isDamaged(catalogue_)) return DiscOutcome::Damaged;
    const DiscFile* found = findFile(catalogue_, user, name);
    if (!found) {
        fault = {.kind = DiscFaultKind::NotFound, .user = user, .name = name};
        return DiscOutcome::NotFound;
    }
    // findFile gives a const pointer; its index gives access to the same element for writing.
    DiscFile& file = catalogue_.files[static_cast<std::size_t>(found - catalogue_.files.data())];
    // Leaves the low seven bits, the extension's character, as they are.
    const auto setBit = [](std::uint8_t& byte, bool set) {
        byte = static_cast<std::uint8_t>(set ? byte | ATTRIBUTE_BIT : byte & ~ATTRIBUTE_BIT);
    };
    for (const std::size_t index : file.entries) {
        const std::span<std::uint8_t> entry = entryIn(std::span(image_), catalogue_.layout, index);
        setBit(entry[READ_ONLY], attributes.readOnly);
        setBit(entry[SYSTEM], attributes.system);
    }
    // The catalogue's copy must follow the image, since putFile and eraseFile look for the
    // read-only flag there.
    file.readOnly = attributes.readOnly;
    file.system = attributes.system;
    return DiscOutcome::Done;
}
