// The AMSDOS (CP/M 2.2) file system of a CPC disc image: its directory, its files,
// and the changes that put, replace and erase files.
//
// The directory fills the first blocks: 64 entries of 32 bytes in two blocks of 1 KB
// on the AMSDOS formats, 128 or 256 in blocks of 2 KB on the larger ones. An entry
// lists 16 block numbers of one byte, or 8 of two where the disc has more than 256
// blocks; it holds one 16 KB extent of 128 records of 128 bytes, or two (EXM 1)
// where its 16 blocks are of 2 KB. The format's row gives these numbers; nothing here
// knows a format by its name. Only entries whose first byte is 0xE5 are free. Entries of users 16
// to 31 are other systems' files: never listed, never changed, but their blocks are in use as any
// file's. Entries of 32 and above (labels, time stamps) hold no block.
//
// An AmsdosDisc holds an image whole with its layout and its directory as read, and
// keeps the three in step: a change writes only the sectors and directory entries it
// concerns, updates the directory in memory instead of reading it again, and on
// failure leaves all three as they were. To put several files all or nothing, put
// them into one AmsdosDisc and write its image out only when all succeed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "disc/amsdos_name.hpp"
#include "disc/dsk_image.hpp"

inline constexpr std::size_t DISC_RECORD_SIZE = 128;
inline constexpr std::size_t DISC_KB = 1024;
inline constexpr std::uint8_t USER_MAX = 15;
// The highest user number of an entry that holds blocks: 16 to 31 are other systems'.
inline constexpr std::uint8_t BLOCK_HOLDER_MAX = 31;
// The padding of the last record of a file without header, as a CPC writes it.
inline constexpr std::uint8_t TEXT_PADDING = 0x1A;

// A block number: one byte in an entry of a small disc, two on a large one.
using BlockNumber = std::uint16_t;

// The file system of a format, as its row of the format table gives it.
struct DiscFileSystem {
    std::size_t blockSize = 1024;
    std::size_t directoryEntries = 64;
    std::size_t directoryBlocks = 2;   // the first blocks, which hold the directory
    std::size_t blockNumberBytes = 1;  // 2 where the disc has more than 256 blocks
    std::size_t extentsPerEntry = 1;   // the 16 KB extents an entry holds: 1 or 2
};

// Returns the file system of `format`.
DiscFileSystem fileSystemOf(DiscFormat format);

// What is wrong with a file's entries.
enum class DiscDamageKind {
    RecordCountTooLarge,   // extent `extent` of RC `records`, above 128
    ExtentTwice,           // extent `extent` in two entries
    ExtentMissing,         // extent `extent` in none
    ExtentNotFull,         // extent `extent` of RC `records`, not the last yet not full
    RecordsWithoutBlocks,  // extent `extent` of RC `records`, `blocks` listed for it
    BlockInDirectory,      // block `block`, one of the directory's
    BlockPastEnd,          // block `block`, past the end of the disc
    BlockTwice,            // block `block`, held first by the other file
};

// A damage of the entries of the file `name` of user area `user`, and what it names.
struct DiscDamage {
    DiscDamageKind kind = DiscDamageKind::ExtentMissing;
    std::uint8_t user = 0;
    AmsdosName name{};
    std::size_t extent = 0;
    std::size_t records = 0;
    std::size_t blocks = 0;
    std::size_t block = 0;
    // BlockTwice: the file that holds the block first.
    std::uint8_t otherUser = 0;
    AmsdosName otherName{};

    auto operator<=>(const DiscDamage&) const = default;
};

// A file of the directory: its entries gathered in extent order.
struct DiscFile {
    std::uint8_t user = 0;
    AmsdosName name{};
    bool readOnly = false;    // bit 7 of extension byte 1
    bool system = false;      // bit 7 of extension byte 2: hidden from CAT
    std::size_t records = 0;  // the sum of the entries' record counts
    // The bytes used in the last record, 1 to 127, where the last entry counts them
    // as CP/M 3 and its tools do (byte 13); 0 when all 128 are (AMSDOS writes 0).
    std::size_t lastRecordBytes = 0;
    std::vector<BlockNumber> blocks;   // all extents' blocks, in order
    std::vector<std::size_t> entries;  // directory entry numbers, in extent order
    // What is wrong with this file's own entries (a missing, doubled or incomplete
    // extent, a record count above 128, a block past the end, in the directory or
    // shared with another entry), each also in the catalogue's damage: a file whose
    // list is not empty is not read.
    std::vector<DiscDamage> damage;
};

// What the directory of an image says.
struct DiscCatalogue {
    DskLayout layout;
    DiscFileSystem fileSystem;
    std::vector<DiscFile> files;  // users 0 to 15, by user, then name
    // The blocks of other systems' files (users 16 to 31): in use, never given out.
    std::vector<BlockNumber> otherBlocks;
    std::size_t totalBlocks = 0;  // blocks of the disc, directory included
    std::size_t freeBlocks = 0;   // blocks in no entry of users 0 to 31
    std::size_t freeEntries = 0;  // entries whose first byte is 0xE5
    // What is damaged in the directory; the container's faults are the layout's.
    // Files may be read, but the image is not written while either is not empty
    // (isDamaged).
    std::vector<DiscDamage> damage;
};

// True when the container or the directory of `catalogue` is damaged.
bool isDamaged(const DiscCatalogue& catalogue);

// Why no directory can be read from an image: the container's fault, or with
// `directory` a directory sector that cannot be read, and the fault of its track
// (kind None when the container tells none).
struct DiscReadFault {
    bool directory = false;
    DskFault container;
};

// Reads the container and directory of `image` into `catalogue`, without holding
// the image. Returns false with the fault, `catalogue` as it was, when no
// directory can be read.
bool readCatalogue(std::span<const std::uint8_t> image, DiscCatalogue& catalogue,
                   DiscReadFault& fault);

// As readCatalogue, for an image whose container `layout` already describes (parseDsk's
// result for these bytes): only the directory is read.
bool readDirectory(std::span<const std::uint8_t> image, DskLayout layout, DiscCatalogue& catalogue,
                   DiscReadFault& fault);

// Returns the size CAT gives a file of `catalogue`, in KB: the blocks its records take.
std::size_t fileSizeKb(const DiscCatalogue& catalogue, const DiscFile& file);

// Returns the KB of the free blocks of `catalogue`.
std::size_t freeKb(const DiscCatalogue& catalogue);

// Returns the file named `name` in user area `user` (bit 7 ignored), or nullptr.
const DiscFile* findFile(const DiscCatalogue& catalogue, std::uint8_t user, const AmsdosName& name);

// Returns the file of user area `user` whose name amsdosNameText shows exactly as
// `shown` (lower case and escapes as they are), or nullptr.
const DiscFile* findShownName(const DiscCatalogue& catalogue, std::uint8_t user,
                              std::string_view shown);

// Returns the files of user area `user` whose names match `pattern`, in the
// catalogue's order; none when no name does.
std::vector<const DiscFile*> findMatching(const DiscCatalogue& catalogue, std::uint8_t user,
                                          const NamePattern& pattern);

// Returns `bytes` cut to the file its AMSDOS header describes: 128 + the real length
// (24 bits; the 16-bit logical length when 0) when the first record is a header
// (leadingHeader), not all zero up to byte 68, and that many bytes are there; all of
// `bytes` otherwise.
std::span<const std::uint8_t> withoutRecordPadding(std::span<const std::uint8_t> bytes);

// What a change of the directory came to.
enum class DiscOutcome {
    Done,
    Damaged,    // the image is damaged (isDamaged), without a reason: nothing is written
    Full,       // too few free blocks or directory entries
    ReadOnly,   // the file is read-only and `force` is false
    NotFound,   // no such file in that user area
    WrongUser,  // a user area above 15
};

// Why a change of the directory, or a read of a file, did not go through, and what
// it names.
enum class DiscFaultKind {
    None,
    WrongUser,            // user area `user`, above 15
    ReadOnly,             // the file `name` of `user`, read-only
    NotFound,             // no file `name` in user area `user`
    DiscFull,             // `needed` KB for the file, `room` KB free
    DirectoryFull,        // `needed` entries for the file, `room` free
    DirectoryUnreadable,  // an entry of the file on a sector that cannot be read
    BlockOutsideFiles,    // block `block` of the file, in the directory or past the disc
    BlockUnreadable,      // block `block` of the file, on a sector the image lacks
};

struct DiscFault {
    DiscFaultKind kind = DiscFaultKind::None;
    std::uint8_t user = 0;
    AmsdosName name{};
    std::size_t needed = 0;
    std::size_t room = 0;
    std::size_t block = 0;
};

// The attributes of a file that its entries hold in bit 7 of the extension's bytes.
struct FileAttributes {
    bool readOnly = false;
    bool system = false;  // hidden from CAT
};

// A disc image held whole, with what its container and directory say.
class AmsdosDisc {
  public:
    // Reads the container and directory of `image` and holds them with it. Returns
    // false with the fault, the disc as it was, when no directory can be read (no
    // AMSDOS container, or a directory sector missing).
    bool read(std::vector<std::uint8_t> image, DiscReadFault& fault);
    // As read, the bytes copied into the room the disc holds already: a disc read
    // again and again from images of one size allocates nothing.
    bool readCopy(std::span<const std::uint8_t> image, DiscReadFault& fault);

    // The image's bytes, with every change made so far.
    const std::vector<std::uint8_t>& image() const { return image_; }

    // What the directory says now, every change made so far included.
    const DiscCatalogue& catalogue() const { return catalogue_; }

    // Sets `bytes` to all the records of `file` (one of catalogue()'s), in order, the
    // last cut to its `lastRecordBytes`. Returns false, with what could be read in
    // `bytes` (the records before the first that cannot be) and the fault, when a
    // block lies past the disc or on a sector the image lacks.
    bool readFile(const DiscFile& file, std::vector<std::uint8_t>& bytes, DiscFault& fault) const;

    // Writes `bytes` as file `name` of user area `user` (0-15): 128-byte records, the
    // last one and the rest of its block padded with `padding`; an entry per 128
    // records, or 256 where an entry holds two extents (at least one), the lowest
    // free entries and blocks first. A file of that
    // name in that area is replaced, unless it is read-only and `force` is false.
    // Anything but Done leaves the disc unchanged: Damaged, or with the fault, the
    // user above 15, or the free blocks or entries too few.
    DiscOutcome putFile(std::uint8_t user, const AmsdosName& name,
                        std::span<const std::uint8_t> bytes, std::uint8_t padding, bool force,
                        DiscFault& fault);

    // Frees the directory entries of file `name` of user area `user` (first byte
    // 0xE5); its blocks become free. Anything but Done leaves the disc unchanged:
    // Damaged, or with the fault, no such file, or one read-only and `force` false.
    DiscOutcome eraseFile(std::uint8_t user, const AmsdosName& name, bool force, DiscFault& fault);

    // Sets the read-only and system bits of every entry of file `name` of user area
    // `user` to `attributes`. Anything but Done leaves the disc unchanged: Damaged,
    // or with the fault, no such file.
    DiscOutcome setAttributes(std::uint8_t user, const AmsdosName& name, FileAttributes attributes,
                              DiscFault& fault);

  private:
    // Frees the entries of `file` in the image and takes it out of the catalogue.
    void removeFile(const DiscFile& file);

    std::vector<std::uint8_t> image_;
    DiscCatalogue catalogue_;
};
