// The AMSDOS (CP/M 2.2) file system of a CPC disc image: its directory, its files,
// and the changes that put, replace and erase files.
//
// The directory is 64 entries of 32 bytes in blocks 0 and 1; a block is 1 KB (two
// sectors) and an entry (an extent) lists up to 16 of them, 128 records of 128
// bytes. Only entries whose first byte is 0xE5 are free. Entries of users 16 to 31
// are other systems' files: never listed, never changed, but their blocks are in
// use as any file's. Entries of 32 and above (labels, time stamps) hold no block.
//
// Every function takes the whole image and reads its container and directory
// afresh; one that changes the image changes only the sectors and directory entries
// it concerns, and on failure leaves the image as it was. To put several files all
// or nothing, put them into a copy of the image and keep the copy when all succeed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "disc/dsk_image.hpp"

inline constexpr std::size_t RECORD_SIZE = 128;
inline constexpr std::uint8_t USER_MAX = 15;
// The highest user number of an entry that holds blocks: 16 to 31 are other systems'.
inline constexpr std::uint8_t BLOCK_HOLDER_MAX = 31;
// The padding of the last record of a file without header, as a CPC writes it.
inline constexpr std::uint8_t TEXT_PADDING = 0x1A;

// A file's name as its directory entries hold it: 8 bytes of name and 3 of
// extension, padded with spaces, bit 7 (the attributes) clear.
using AmsdosName = std::array<std::uint8_t, 11>;

// Reads `name` ("NAME.EXT", "NAME." or "NAME") as an AMSDOS name: upper case, 1 to 8
// characters of name, an optional dot and 0 to 3 of extension, none below 0x21 or
// above 0x7E and none of < > . , ; : = ? * [ ] |. False with the reason otherwise.
bool parseAmsdosName(std::string_view name, AmsdosName& field, std::string& reason);

// The same after upper-casing a-z: for a PC file name (its last component) or a
// name the user asks for.
bool amsdosNameFromText(std::string_view text, AmsdosName& field, std::string& reason);

// The name as --cat shows it and the lookups take it back: "NAME.EXT", or "NAME" for
// an empty extension, the spaces that pad each part dropped. A byte that a shell or
// a terminal could not pass as it is (below 0x21, above 0x7E) and a dot inside a part
// are written \xNN (two upper-case hexadecimal digits), a backslash \\; every other
// byte is itself. No two names are shown alike.
std::string amsdosNameText(const AmsdosName& field);

// "NAME : pas sur le disque/not on the disc (user N)": the one way of saying that no
// file of that name is in that user area.
std::string notOnDiscReason(std::string_view name, std::uint8_t user);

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
    std::vector<std::uint8_t> blocks;  // all extents' blocks, in order
    std::vector<std::size_t> entries;  // directory entry numbers, in extent order
    // What is wrong with this file's own entries (a missing, doubled or incomplete
    // extent, a record count above 128, a block past the end, in the directory or
    // shared with another entry), each also in the catalogue's damage: a file whose
    // list is not empty is not read.
    std::vector<std::string> damage;
};

// What the directory of an image says.
struct DiscCatalogue {
    DskLayout layout;
    std::vector<DiscFile> files;  // users 0 to 15, by user, then name
    // The blocks of other systems' files (users 16 to 31): in use, never given out.
    std::vector<std::uint8_t> otherBlocks;
    std::size_t totalBlocks = 0;  // blocks of the disc, directory included
    std::size_t freeBlocks = 0;   // blocks in no entry of users 0 to 31: the free KB
    std::size_t freeEntries = 0;  // entries whose first byte is 0xE5
    // What is damaged, one reason a line (the container's faults first): files may
    // be read, but the image is not written while this is not empty.
    std::vector<std::string> damage;
};

// Reads the container and directory of `image`. False with the reason when no
// directory can be read (no AMSDOS container, or a directory sector missing).
bool readCatalogue(std::span<const std::uint8_t> image, DiscCatalogue& catalogue,
                   std::string& reason);

// The size CAT gives a file, in KB: the number of 1 KB blocks its records take.
std::size_t fileSizeKb(const DiscFile& file);

// The file named `name` in user area `user`, or nullptr (bit 7 ignored).
const DiscFile* findFile(const DiscCatalogue& catalogue, std::uint8_t user, const AmsdosName& name);

// The file of user area `user` whose name amsdosNameText shows exactly as `shown`
// (lower case and escapes as they are), or nullptr.
const DiscFile* findShownName(const DiscCatalogue& catalogue, std::uint8_t user,
                              std::string_view shown);

// All the records of `file`, in order, the last cut to its `lastRecordBytes`. False, with what
// could be read in `bytes` (the records before the first that cannot be) and the reason, when a
// block lies past the disc or on a sector the image lacks.
bool readFile(std::span<const std::uint8_t> image, const DiscCatalogue& catalogue,
              const DiscFile& file, std::vector<std::uint8_t>& bytes, std::string& reason);

// `bytes` cut to the file its AMSDOS header describes: 128 + the real length (24
// bits; the 16-bit logical length when 0) when the first record is a header and
// that many bytes are there; all of `bytes` otherwise.
std::span<const std::uint8_t> withoutRecordPadding(std::span<const std::uint8_t> bytes);

// What a change of the directory came to.
enum class DiscOutcome {
    Done,
    Damaged,    // the image is damaged: nothing is written into it
    Full,       // too few free blocks or directory entries
    ReadOnly,   // the file is read-only and `force` is false
    NotFound,   // no such file in that user area
    WrongUser,  // a user area above 15
};

// Writes `bytes` as file `name` of user area `user` (0-15): 128-byte records, the
// last one and the rest of its block padded with `padding`; an entry per 128
// records (at least one), the lowest free entries and blocks first. A file of that
// name in that area is replaced, unless it is read-only and `force` is false.
// Anything but Done comes with the reason, the image unchanged: the image is
// damaged, the user is above 15, or the free blocks or entries are too few.
DiscOutcome putFile(std::vector<std::uint8_t>& image, std::uint8_t user, const AmsdosName& name,
                    std::span<const std::uint8_t> bytes, std::uint8_t padding, bool force,
                    std::string& reason);

// Frees the directory entries of file `name` of user area `user` (first byte
// 0xE5); its blocks become free. Anything but Done comes with the reason, the
// image unchanged: the image is damaged, there is no such file, or it is read-only
// and `force` is false.
DiscOutcome eraseFile(std::vector<std::uint8_t>& image, std::uint8_t user, const AmsdosName& name,
                      bool force, std::string& reason);
