/*
 * Checks how CPC disc images are written, recognised and read, by comparing raw bytes and offsets
 * with expected values. Images come either from formatDsk or from buildDsk, which turns a
 * DskRecipe into bytes plus maps of where its tracks and sectors lie; tests then patch those bytes
 * to make odd or damaged discs. parseDsk reads an image into a DskLayout, and logicalSector uses
 * that layout to pick a sector out of the same bytes. Failure has two levels: parseDsk returns
 * false and fills a DskFault when the image is refused, or returns true and lists damage in
 * layout.faults. Both are compared through dskFaultText.
 */
#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/fault_text.hpp"
#include "disc/dsk_image.hpp"
#include "disc_fixtures.hpp"

namespace {

using Image = std::vector<std::uint8_t>;

// The disc information block of a new image, up to the track size table.
// clang-format off
const Image NEW_DISC_INFO = {
    // 00-21: signature "EXTENDED CPC DSK File\r\nDisk-Info\r\n"
    'E', 'X', 'T', 'E', 'N', 'D', 'E', 'D', ' ', 'C', 'P', 'C', ' ', 'D', 'S', 'K',
    ' ', 'F', 'i', 'l', 'e', '\r', '\n', 'D', 'i', 's', 'k', '-', 'I', 'n', 'f', 'o',
    '\r', '\n',
    // 22-2F: creator "gorbel", padded with 0
    'g', 'o', 'r', 'b', 'e', 'l', 0, 0, 0, 0, 0, 0, 0, 0,
    // 30: 40 tracks, 31: 1 side, 32-33: unused in an extended image
    0x28, 0x01, 0x00, 0x00,
};

// The track information block of track 0 of a new Data image.
const Image NEW_TRACK_0_INFO = {
    // 00-0B: "Track-Info\r\n", 0C-0F: unused
    'T', 'r', 'a', 'c', 'k', '-', 'I', 'n', 'f', 'o', '\r', '\n', 0, 0, 0, 0,
    // 10: track 0, 11: side 0, 12-13: unused, 14: 512-byte sectors, 15: 9 sectors,
    // 16: gap 3 0x4E, 17: filler 0xE5
    0x00, 0x00, 0x00, 0x00, 0x02, 0x09, 0x4E, 0xE5,
    // sector list: C, H, R, N, status 1, status 2, stored length 0x200; IDs interleaved
    0x00, 0x00, 0xC1, 0x02, 0x00, 0x00, 0x00, 0x02,
    0x00, 0x00, 0xC6, 0x02, 0x00, 0x00, 0x00, 0x02,
    0x00, 0x00, 0xC2, 0x02, 0x00, 0x00, 0x00, 0x02,
    0x00, 0x00, 0xC7, 0x02, 0x00, 0x00, 0x00, 0x02,
    0x00, 0x00, 0xC3, 0x02, 0x00, 0x00, 0x00, 0x02,
    0x00, 0x00, 0xC8, 0x02, 0x00, 0x00, 0x00, 0x02,
    0x00, 0x00, 0xC4, 0x02, 0x00, 0x00, 0x00, 0x02,
    0x00, 0x00, 0xC9, 0x02, 0x00, 0x00, 0x00, 0x02,
    0x00, 0x00, 0xC5, 0x02, 0x00, 0x00, 0x00, 0x02,
};
// clang-format on

constexpr std::size_t TRACK_BLOCK = 256 + 9 * 512;

// Copies `size` bytes from `offset` so that they compare as a vector. There is no bounds check:
// offset + size must not pass the end of the image, so callers check the image's size first.
Image slice(const Image& image, std::size_t offset, std::size_t size) {
    return {image.begin() + static_cast<std::ptrdiff_t>(offset),
            image.begin() + static_cast<std::ptrdiff_t>(offset + size)};
}

// Marks each sector of a built image with its track and ID in its first two bytes.
void markSectors(BuiltDsk& built) {
    // The map's key is a pair of track and sector ID, its value the offset of the sector's data.
    // The marks overwrite the first two data bytes and leave the lists of sectors alone, so a
    // sector read later tells which one it is.
    for (const auto& [where, offset] : built.sectorOffset) {
        built.image[offset] = static_cast<std::uint8_t>(where.first);
        built.image[offset + 1] = where.second;
    }
}

// The IDs less the first of a track of `sectors`, in order.
std::vector<std::uint8_t> inOrder(std::size_t sectors) {
    // These are offsets, to which a recipe's first ID is added: inOrder(3) gives 0, 1, 2, which
    // with first ID 0xC1 stands for C1, C2, C3.
    std::vector<std::uint8_t> order;
    for (std::size_t i = 0; i < sectors; ++i) order.push_back(static_cast<std::uint8_t>(i));
    return order;
}

// Keeps the order of layout.faults, so comparing the result with a list checks the number of
// faults, their wording and their sequence at once.
std::vector<std::string> faultTexts(const DskLayout& layout) {
    std::vector<std::string> texts;
    for (const DskFault& fault : layout.faults) texts.push_back(dskFaultText(fault));
    return texts;
}

}  // namespace

TEST(DiscImage, FormatsANewImageAsACpcDoes) {
    const Image image = formatDsk(DiscFormat::Data);
    // Must be an ASSERT: the slices below read up to the last track block and would run past the
    // end of a shorter image. For 40 tracks the size is 256 + 40 * 4864 = 194816 bytes.
    ASSERT_EQ(image.size(), 256 + 40 * TRACK_BLOCK);
    EXPECT_EQ(slice(image, 0, NEW_DISC_INFO.size()), NEW_DISC_INFO);
    // The table at 0x34 has one byte a track block, the high byte of its size: 256 + 9 * 512 =
    // 4864 = 0x1300 gives 0x13.
    EXPECT_EQ(slice(image, 0x34, 40), Image(40, 0x13));  // each track block 0x1300 bytes
    // The table's entries past the 40th stay 0 up to the end of the 256-byte block, here 164
    // bytes.
    EXPECT_EQ(slice(image, 0x34 + 40, 256 - 0x34 - 40), Image(256 - 0x34 - 40, 0));

    for (std::size_t track = 0; track < 40; ++track) {
        SCOPED_TRACE("track " + std::to_string(track));
        const std::size_t offset = 256 + track * TRACK_BLOCK;
        // Tracks differ only in their cylinder number, so the block of track 0 serves as a
        // template. The number stands in ten places: once in the header at 0x10 and once as the C
        // byte that opens each of the nine sector entries.
        Image expected = NEW_TRACK_0_INFO;
        expected[0x10] = static_cast<std::uint8_t>(track);
        for (std::size_t i = 0; i < 9; ++i)
            expected[0x18 + 8 * i] = static_cast<std::uint8_t>(track);
        EXPECT_EQ(slice(image, offset, expected.size()), expected);
        // The header and nine entries take 24 + 72 = 96 bytes; the 160 left before the sector data
        // at offset 256 must be 0.
        EXPECT_EQ(slice(image, offset + expected.size(), 256 - expected.size()),
                  Image(256 - expected.size(), 0));
        EXPECT_EQ(slice(image, offset + 256, 9 * 512), Image(9 * 512, 0xE5));
    }
}

// Each format as the facts of the CPC and its disc ROMs give it.
struct FormatFacts {
    DiscFormat format;
    const char* word;
    std::uint8_t firstId;
    // Sectors are counted for one side of one cylinder. `reserved` is a number of tracks, which
    // the logical sector count leaves out.
    std::size_t sectors, sides, cylinders, reserved;
    std::vector<std::uint8_t> order;  // the IDs less the first, as a CPC lays out a track
    DiscFormat readAs;                // a System disc without boot code is Vendor
};

// Consecutive IDs lie two places apart, the upper half filling the gaps: with first ID 0xC1, NINE
// reads C1 C6 C2 C7 C3 C8 C4 C9 C5. An even count such as EIGHT starts its upper half at offset 4.
const std::vector<std::uint8_t> NINE = {0, 5, 1, 6, 2, 7, 3, 8, 4};
const std::vector<std::uint8_t> TEN = {0, 5, 1, 6, 2, 7, 3, 8, 4, 9};
const std::vector<std::uint8_t> EIGHT = {0, 4, 1, 5, 2, 6, 3, 7};

// Each row copies one of the orders above while globals are being initialised. Within one source
// file that happens in order of definition, so NINE, TEN and EIGHT must stay above this table.
const FormatFacts FORMAT_FACTS[] = {
    {DiscFormat::Data, "data", 0xC1, 9, 1, 40, 0, NINE, DiscFormat::Data},
    {DiscFormat::System, "system", 0x41, 9, 1, 40, 2, NINE, DiscFormat::Vendor},
    {DiscFormat::Vendor, "vendor", 0x41, 9, 1, 40, 2, NINE, DiscFormat::Vendor},
    {DiscFormat::Ibm, "ibm", 0x01, 8, 1, 40, 1, EIGHT, DiscFormat::Ibm},
    {DiscFormat::D1, "d1", 0x01, 9, 2, 80, 0, NINE, DiscFormat::D1},
    {DiscFormat::D2, "d2", 0x21, 9, 2, 80, 0, NINE, DiscFormat::D2},
    {DiscFormat::D10, "d10", 0x11, 10, 2, 80, 0, TEN, DiscFormat::D10},
    {DiscFormat::D20, "d20", 0x31, 10, 2, 80, 0, TEN, DiscFormat::D20},
    {DiscFormat::D40, "d40", 0x51, 10, 2, 40, 0, TEN, DiscFormat::D40},
    {DiscFormat::D80, "d80", 0x71, 10, 1, 80, 0, TEN, DiscFormat::D80},
};

// Takes each row of FORMAT_FACTS through the whole round: name to geometry, geometry to image,
// image back to format. The bytes are checked before parsing, so a mistake shared by writer and
// reader would still show.
TEST(DiscImage, FormatsAndRecognisesEveryFormat) {
    for (const FormatFacts& f : FORMAT_FACTS) {
        SCOPED_TRACE(f.word);
        // Stops the test on an unknown name, since the next line dereferences the pointer.
        ASSERT_NE(geometryNamed(f.word), nullptr);
        EXPECT_EQ(geometryNamed(f.word)->format, f.format);
        const Image image = formatDsk(f.format);
        // Size of one side of one cylinder, a multiple of 256 for these sector counts: 0x1100 for
        // 8 sectors, 0x1300 for 9, 0x1500 for 10. The size table can therefore hold it exactly as
        // size / 256.
        const std::size_t trackBlock = 256 + f.sectors * 512;
        ASSERT_EQ(image.size(), 256 + f.cylinders * f.sides * trackBlock);
        EXPECT_EQ(image[0x30], f.cylinders);
        EXPECT_EQ(image[0x31], f.sides);
        // Blocks run cylinder by cylinder with the sides alternating. On a disc of two sides,
        // block 5 is cylinder 5 / 2 = 2, side 5 % 2 = 1; on one side the block number is the
        // cylinder.
        for (std::size_t track = 0; track < f.cylinders * f.sides; ++track) {
            SCOPED_TRACE("track block " + std::to_string(track));
            EXPECT_EQ(image[0x34 + track], trackBlock / 256);
            const std::size_t offset = 256 + track * trackBlock;
            EXPECT_EQ(image[offset + 0x10], track / f.sides);  // cylinder
            EXPECT_EQ(image[offset + 0x11], track % f.sides);  // side
            EXPECT_EQ(image[offset + 0x15], f.sectors);
            for (std::size_t i = 0; i < f.sectors; ++i) {
                const std::size_t entry = offset + 0x18 + 8 * i;
                EXPECT_EQ(image[entry], track / f.sides);
                EXPECT_EQ(image[entry + 1], track % f.sides);
                EXPECT_EQ(image[entry + 2], f.firstId + f.order[i]);
            }
        }

        DskLayout layout;
        DskFault fault;
        ASSERT_TRUE(parseDsk(image, layout, fault)) << dskFaultText(fault);
        // Compared with readAs and not with format, because a new System image has nothing in its
        // reserved tracks to tell it from a Vendor one.
        EXPECT_EQ(layout.format, f.readAs);
        EXPECT_EQ(layout.container, DskContainer::Extended);
        EXPECT_TRUE(layout.faults.empty());
        // Reserved tracks do not count: Data has 40 * 9 = 360 logical sectors, System (40 - 2) * 9
        // = 342, IBM (40 - 1) * 8 = 312, and D1 (80 * 2) * 9 = 1440.
        EXPECT_EQ(logicalSectorCount(f.format), (f.cylinders * f.sides - f.reserved) * f.sectors);
    }
}

// A System disc is told from a Vendor disc by what its reserved tracks hold.
TEST(DiscImage, ASystemDiscHoldsSomethingInItsReservedTracks) {
    DskRecipe recipe;
    recipe.firstId = 0x41;
    BuiltDsk built = buildDsk(recipe);
    DskLayout layout;
    DskFault fault;
    // The untouched disc comes first as the reference: IDs from 0x41 and blank reserved tracks
    // read as Vendor.
    ASSERT_TRUE(parseDsk(built.image, layout, fault)) << dskFaultText(fault);
    EXPECT_EQ(layout.format, DiscFormat::Vendor);
    // One byte at the very end of the reserved area is enough to change the answer, so a parser
    // that looked only at the start of these tracks, or only at track 0, would fail here.
    built.image[built.sectorOffset.at({1, 0x49}) + 511] = 0xC9;  // the last byte of track 1
    // The same layout object is passed again, so parsing has to replace the format left by the
    // first call.
    ASSERT_TRUE(parseDsk(built.image, layout, fault)) << dskFaultText(fault);
    EXPECT_EQ(layout.format, DiscFormat::System);
}

TEST(DiscImage, FindsSectorsByTheirIdInAnyOrder) {
    struct Case {
        const char* what;
        DskContainer container;
        std::uint8_t firstId;
        // Offsets from firstId in the order the track lists its sectors, which is also the order
        // of their data.
        std::vector<std::uint8_t> order;
    };
    const Case cases[] = {
        {"standard, interleaved", DskContainer::Standard, 0xC1, {0, 5, 1, 6, 2, 7, 3, 8, 4}},
        {"standard, in order", DskContainer::Standard, 0xC1, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"extended, reversed", DskContainer::Extended, 0xC1, {8, 7, 6, 5, 4, 3, 2, 1, 0}},
        {"extended System, in order", DskContainer::Extended, 0x41, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"standard System, interleaved", DskContainer::Standard, 0x41, {0, 5, 1, 6, 2, 7, 3, 8, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DskRecipe recipe;
        recipe.container = c.container;
        recipe.firstId = c.firstId;
        recipe.order = c.order;
        BuiltDsk built = buildDsk(recipe);
        // Marks go in by ID, whatever the order on the track, and must be written before the
        // sectors are read back.
        markSectors(built);

        DskLayout layout;
        DskFault fault;
        ASSERT_TRUE(parseDsk(built.image, layout, fault)) << dskFaultText(fault);
        EXPECT_EQ(layout.container, c.container);
        EXPECT_TRUE(layout.faults.empty());
        // IDs from 0x41 mean two reserved tracks whether the disc reads as System or Vendor, so
        // logical sector 0 is then on track 2.
        const std::size_t reserved = c.firstId == 0x41 ? 2 : 0;
        const std::size_t count = logicalSectorCount(layout.format);
        for (std::size_t sector = 0; sector < count; ++sector) {
            const auto data =
                logicalSector(std::span<const std::uint8_t>(built.image), layout, sector);
            // An ASSERT, because the marks are read from the span next and an unreadable sector
            // gives an empty one.
            ASSERT_EQ(data.size(), 512u);
            // With IDs from 0x41, logical sector 10 must carry track 2 + 10 / 9 = 3 and ID 0x41 +
            // 10 % 9 = 0x42. Nothing here depends on c.order, which is the point of the test.
            EXPECT_EQ(data[0], reserved + sector / 9) << "sector " << sector;
            EXPECT_EQ(data[1], c.firstId + sector % 9) << "sector " << sector;
        }
        // `count` is the first number past the end of the disc; the answer to it is an empty span.
        EXPECT_TRUE(
            logicalSector(std::span<const std::uint8_t>(built.image), layout, count).empty());
    }
}

TEST(DiscImage, RefusesImagesThatHoldNoAmsdosDisc) {
    // Builds an image from the default recipe after `change` has edited it. The result is standard
    // only if the change leaves the container alone, as the last case below does not.
    const auto standard = [](const std::function<void(DskRecipe&)>& change) {
        DskRecipe recipe;
        change(recipe);
        return buildDsk(recipe).image;
    };
    const Image sound = standard([](DskRecipe&) {});
    // Works on a copy of the sound image, so each case has a single wrong byte and the reason
    // reported can only come from it.
    const auto changed = [&](std::size_t offset, std::uint8_t value) {
        Image image = sound;
        image[offset] = value;
        return image;
    };
    struct Case {
        const char* what;
        Image image;
        // The whole expected text, French before the slash and English after it.
        std::string reason;
    };
    // The cases reach successive checks. 200 bytes cannot hold the 256-byte disc information. 1000
    // bytes hold it and the track information of track 0, but not the sector data. Byte 0x33 is
    // the high byte of the standard track size, so 0x12 means 0x1200 = 4608 bytes where nine
    // sectors need 256 + 9 * 512 = 4864. A control byte in the signature is shown as '?'.
    const Case cases[] = {
        {"empty", {}, "image vide/empty image"},
        {"shorter than its disc information", Image(sound.begin(), sound.begin() + 200),
         "image tronquée : 200 octets/truncated image: 200 bytes"},
        {"wrong signature", changed(0, 'N'), "signature inconnue/unknown signature: \"NV - CPC\""},
        {"signature with control bytes", changed(1, 0x07),
         "signature inconnue/unknown signature: \"M? - CPC\""},
        {"no track", changed(0x30, 0), "aucune piste/no track"},
        {"three sides", changed(0x31, 3),
         "3 faces, un disque en a une ou deux/3 sides, a disc has one or two"},
        {"no sector on track 0", changed(256 + 0x15, 0),
         "piste 0 : aucun secteur, d'aucun format connu/track 0: no sector, of no known format"},
        {"one byte", Image(sound.begin(), sound.begin() + 1),
         "image tronquée : 1 octet/truncated image: 1 byte"},
        {"no side", changed(0x31, 0),
         "0 face, un disque en a une ou deux/0 sides, a disc has one or two"},
        {"standard track size too small", changed(0x33, 0x12),
         "taille de piste 4608 octets, 4864 attendus/track size 4608 bytes, 4864 expected"},
        {"track 0 without its signature", changed(256 + 3, 'X'),
         "piste 0 : signature Track-Info absente/track 0: no Track-Info signature"},
        {"track 0 cut short", Image(sound.begin(), sound.begin() + 1000),
         "piste 0 : tronquée/track 0: truncated"},
        {"extended, track 0 not formatted",
         [&] {
             Image image = standard([](DskRecipe& r) { r.container = DskContainer::Extended; });
             // In an extended image, a size of 0 in the table marks a track as not formatted; 0x34
             // is the entry of track 0.
             image[0x34] = 0;
             return image;
         }(),
         "piste 0 : non formatée/track 0: not formatted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DskLayout layout;
        DskFault fault;
        // A refusal must both return false and leave its reason in `fault`. Damage to track 0
        // refuses the image, where similar damage on a later track is only listed.
        EXPECT_FALSE(parseDsk(c.image, layout, fault));
        EXPECT_EQ(dskFaultText(fault), c.reason);
    }
}

// The format is told by the first track's IDs, their number and the image's sides:
// each format, each one known but not built, and what is of no format.
TEST(DiscImage, TellsTheFormatByTheFirstTrack) {
    struct Case {
        const char* what;
        std::uint8_t firstId;
        std::size_t sectors, sides, cylinders;
        // Refused cases put Data here merely to fill the field; it is not compared for them.
        DiscFormat format;   // when read
        std::string reason;  // when refused
    };
    // Shared by the 40 and 80 cylinder cases, as the message names the sectors but not the number
    // of tracks.
    const char* const PCW =
        "format PCW/+3 (secteurs 01 02 03 04 05 06 07 08 09) non pris en charge/PCW/+3 format "
        "(sectors 01 02 03 04 05 06 07 08 09) not supported";
    // First ID 01 shows why the ID alone does not decide: 8 sectors on one side are IBM, 9 on two
    // sides D1, 9 on one side PCW/+3, and 10 on two sides or 8 on two sides nothing known.
    // Messages for unknown formats name the side only when the disc has two. For Data, neither a
    // missing ninth sector nor 42 tracks prevents recognition.
    const Case cases[] = {
        {"Data", 0xC1, 9, 1, 40, DiscFormat::Data, ""},
        {"Data, 42 tracks", 0xC1, 9, 1, 42, DiscFormat::Data, ""},
        {"Data, a sector missing", 0xC1, 8, 1, 40, DiscFormat::Data, ""},
        {"Vendor", 0x41, 9, 1, 40, DiscFormat::Vendor, ""},
        {"IBM", 0x01, 8, 1, 40, DiscFormat::Ibm, ""},
        {"D1", 0x01, 9, 2, 80, DiscFormat::D1, ""},
        {"D2", 0x21, 9, 2, 80, DiscFormat::D2, ""},
        {"D10", 0x11, 10, 2, 80, DiscFormat::D10, ""},
        {"D20", 0x31, 10, 2, 80, DiscFormat::D20, ""},
        {"D40", 0x51, 10, 2, 40, DiscFormat::D40, ""},
        {"D80", 0x71, 10, 1, 80, DiscFormat::D80, ""},
        {"PCW/+3", 0x01, 9, 1, 40, DiscFormat::Data, PCW},
        {"PCW/+3, 80 tracks", 0x01, 9, 1, 80, DiscFormat::Data, PCW},
        {"ParaDOS 80", 0x91, 10, 2, 80, DiscFormat::Data,
         "format ParaDOS 80 (secteurs 91 92 93 94 95 96 97 98 99 9A) non pris en charge/ParaDOS 80 "
         "format (sectors 91 92 93 94 95 96 97 98 99 9A) not supported"},
        {"ParaDOS 41", 0x81, 10, 1, 41, DiscFormat::Data,
         "format ParaDOS 41 (secteurs 81 82 83 84 85 86 87 88 89 8A) non pris en charge/ParaDOS 41 "
         "format (sectors 81 82 83 84 85 86 87 88 89 8A) not supported"},
        {"ParaDOS 40D", 0xA1, 10, 2, 40, DiscFormat::Data,
         "format ParaDOS 40D (secteurs A1 A2 A3 A4 A5 A6 A7 A8 A9 AA) non pris en charge/ParaDOS "
         "40D format (sectors A1 A2 A3 A4 A5 A6 A7 A8 A9 AA) not supported"},
        {"IDs 01, 10 sectors", 0x01, 10, 2, 80, DiscFormat::Data,
         "piste 0 face 0 : secteurs 01 02 03 04 05 06 07 08 09 0A (10 secteurs, 2 faces), d'aucun "
         "format connu/track 0 side 0: sectors 01 02 03 04 05 06 07 08 09 0A (10 sectors, 2 "
         "sides), of no known format"},
        {"IBM on two sides", 0x01, 8, 2, 40, DiscFormat::Data,
         "piste 0 face 0 : secteurs 01 02 03 04 05 06 07 08 (8 secteurs, 2 faces), d'aucun format "
         "connu/track 0 side 0: sectors 01 02 03 04 05 06 07 08 (8 sectors, 2 sides), of no known "
         "format"},
        {"D2 on one side", 0x21, 9, 1, 80, DiscFormat::Data,
         "piste 0 : secteurs 21 22 23 24 25 26 27 28 29 (9 secteurs, 1 face), d'aucun format "
         "connu/track 0: sectors 21 22 23 24 25 26 27 28 29 (9 sectors, 1 side), of no known "
         "format"},
        {"unknown IDs", 0xE1, 9, 1, 40, DiscFormat::Data,
         "piste 0 : secteurs E1 E2 E3 E4 E5 E6 E7 E8 E9 (9 secteurs, 1 face), d'aucun format "
         "connu/track 0: sectors E1 E2 E3 E4 E5 E6 E7 E8 E9 (9 sectors, 1 side), of no known "
         "format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DskRecipe recipe;
        recipe.container = DskContainer::Extended;
        recipe.firstId = c.firstId;
        recipe.sectors = c.sectors;
        recipe.sides = c.sides;
        recipe.tracks = c.cylinders;
        // The order must have as many offsets as the track has sectors, so it is set together with
        // recipe.sectors for tracks of 8, 9 or 10.
        recipe.order = inOrder(c.sectors);
        DskLayout layout;
        DskFault fault;
        // An empty reason stands for acceptance, so one comparison covers both outcomes.
        EXPECT_EQ(parseDsk(buildDsk(recipe).image, layout, fault), c.reason.empty());
        // Also run for accepted images, where the fault must give an empty text.
        EXPECT_EQ(dskFaultText(fault), c.reason);
        if (c.reason.empty()) {
            EXPECT_EQ(layout.format, c.format);
        }
    }
}

// Sound tracks alike but for their cylinder numbers share where their sectors lie; a
// track that lists its sectors otherwise, or is of another size, has its own places.
TEST(DiscImage, LocatesEachTrackInItsOwnOrder) {
    for (const DskContainer container : {DskContainer::Standard, DskContainer::Extended}) {
        SCOPED_TRACE(container == DskContainer::Standard ? "standard" : "extended");
        DskRecipe recipe;
        recipe.container = container;
        BuiltDsk built = buildDsk(recipe);
        // Track 10 lists C6 first and C1 second: their data trade places.
        const std::size_t list = built.trackOffset[10] + 0x18;
        // Entries are 8 bytes long with the ID at +2, so this exchanges the IDs of the first two
        // entries and moves no data.
        std::swap(built.image[list + 2], built.image[list + 8 + 2]);
        // The map must follow the exchange, as it is what the offsets found are compared with: the
        // data first on track 10 now belongs to C6.
        std::swap(built.sectorOffset[{10, 0xC1}], built.sectorOffset[{10, 0xC6}]);
        const Image image = built.image;
        DskLayout layout;
        DskFault fault;
        ASSERT_TRUE(parseDsk(image, layout, fault)) << dskFaultText(fault);
        EXPECT_TRUE(layout.faults.empty());
        // Tracks on both sides of track 10 are checked too, so places learnt from one track and
        // wrongly kept for the next would show.
        for (std::size_t sector = 0; sector < 360; ++sector) {
            const auto bytes = logicalSector(std::span<const std::uint8_t>(image), layout, sector);
            // The pointer subtraction below needs a span that points into `image`, which an empty
            // one need not do.
            ASSERT_FALSE(bytes.empty()) << sector;
            // Sector 95 is on track 95 / 9 = 10 with ID 0xC1 + 95 % 9 = C6, one of the two
            // exchanged sectors.
            const auto id = static_cast<std::uint8_t>(0xC1 + sector % 9);
            EXPECT_EQ(static_cast<std::size_t>(bytes.data() - image.data()),
                      built.sectorOffset.at({sector / 9, id}))
                << "sector " << sector;
        }
    }
}

TEST(DiscImage, LocatesWhatItCanAroundDamagedTracks) {
    struct Case {
        const char* what;
        DskContainer container;
        std::function<void(BuiltDsk&)> damage;
        std::vector<std::string> faults;
        std::vector<std::size_t> unreadable;  // logical sectors (Data: track * 9 + ID - C1)
    };
    // `position` is the place in the track's list, not the ID. In the interleaved order, position
    // 0 is C1, position 1 is C6 and position 8 is C5.
    const auto sectorEntry = [](BuiltDsk& built, std::size_t track, std::size_t position) {
        return built.trackOffset[track] + 0x18 + 8 * position;
    };
    // The nine logical sectors of track 39, 351 to 359, expected unreadable whenever that track is
    // lost.
    std::vector<std::size_t> lastTrack;
    for (std::size_t s = 39 * 9; s < 40 * 9; ++s) lastTrack.push_back(s);
    // Each case pairs one kind of damage with its exact faults and the exact sectors lost. Bad
    // entries cost only their own sector, while a track that is unsigned, unformatted or cut loses
    // all nine, even when a single byte is gone. In the last case the block ends at 0x1200 = 4608:
    // C5 starts at 256 + 8 * 512 = 4352 and would end at 4864, so it alone does not fit.
    const Case cases[] = {
        {"a missing sector",
         DskContainer::Standard,
         [&](BuiltDsk& b) { b.image[sectorEntry(b, 3, 8) + 2] = 0xCA; },  // C5 is listed last
         {"piste 3 : secteur C5 absent/track 3: sector C5 missing"},
         {3 * 9 + 4}},
        {"a sector of 256 bytes",
         DskContainer::Extended,
         [&](BuiltDsk& b) { b.image[sectorEntry(b, 5, 0) + 3] = 1; },  // C1
         {"piste 5 : secteur C1 de 256 octets/track 5: sector C1 of 256 bytes"},
         {5 * 9}},
        {"the same damage on two tracks in a row",
         DskContainer::Extended,
         [&](BuiltDsk& b) {
             // Size code N stands for 128 << N bytes: 1 gives 256, where 2 gives the 512 expected.
             // Tracks 5 and 6 get the same change, and each must still be reported under its own
             // number.
             b.image[sectorEntry(b, 5, 0) + 3] = 1;  // C1
             b.image[sectorEntry(b, 6, 0) + 3] = 1;
         },
         {"piste 5 : secteur C1 de 256 octets/track 5: sector C1 of 256 bytes",
          "piste 6 : secteur C1 de 256 octets/track 6: sector C1 of 256 bytes"},
         {5 * 9, 6 * 9}},
        {"a sector with too few bytes stored",
         DskContainer::Extended,
         [&](BuiltDsk& b) { b.image[sectorEntry(b, 6, 1) + 7] = 1; },  // C6: 0x100 stored
         {"piste 6 : secteur C6 de 256 octets stockés/track 6: sector C6 with 256 bytes stored"},
         {6 * 9 + 5}},
        {"a sector with one byte stored",
         DskContainer::Extended,
         [&](BuiltDsk& b) {
             // The stored length is two bytes, low byte first at +6. Both need setting: with the
             // high byte left at 2, the length would be 0x0201 = 513 and not 1.
             b.image[sectorEntry(b, 6, 1) + 6] = 1;  // C6: 1 byte stored
             b.image[sectorEntry(b, 6, 1) + 7] = 0;
         },
         {"piste 6 : secteur C6 de 1 octet stocké/track 6: sector C6 with 1 byte stored"},
         {6 * 9 + 5}},
        {"a size code no controller knows",
         DskContainer::Extended,
         [&](BuiltDsk& b) { b.image[sectorEntry(b, 5, 0) + 3] = 255; },  // C1
         {"piste 5 : secteur C1 de code de taille 255/track 5: sector C1 of size code 255"},
         {5 * 9}},
        {"a track without its signature",
         DskContainer::Standard,
         [](BuiltDsk& b) { b.image[b.trackOffset[7]] = 't'; },
         {"piste 7 : signature Track-Info absente/track 7: no Track-Info signature"},
         {63, 64, 65, 66, 67, 68, 69, 70, 71}},
        {"a track not formatted",
         DskContainer::Extended,
         [](BuiltDsk& b) {
             b.image[0x34 + 39] = 0;
             // An unformatted track has no block in the image, so the bytes go along with the
             // table entry.
             b.image.resize(b.trackOffset[39]);
         },
         {"piste 39 : non formatée/track 39: not formatted"},
         lastTrack},
        {"a file cut in its last track",
         DskContainer::Standard,
         [](BuiltDsk& b) { b.image.resize(b.image.size() - 1); },
         {"piste 39 : tronquée/track 39: truncated"},
         lastTrack},
        {"39 tracks",
         DskContainer::Standard,
         [](BuiltDsk& b) {
             // The header's track count and the length are lowered together. The disc is then
             // consistent but short, which gives one fault about the number of tracks and not one
             // about a truncated track.
             b.image[0x30] = 39;
             b.image.resize(b.trackOffset[39]);
         },
         {"39 pistes au lieu de 40/39 tracks instead of 40"},
         lastTrack},
        {"one track",
         DskContainer::Standard,
         [](BuiltDsk& b) {
             b.image[0x30] = 1;
             // The offset of track 1 is also the end of track 0, the only track kept.
             b.image.resize(b.trackOffset[1]);
         },
         {"1 piste au lieu de 40/1 track instead of 40"},
         [] {
             std::vector<std::size_t> sectors;
             // Track 0 keeps sectors 0 to 8; the other 351 of the disc's 360 are lost.
             for (std::size_t s = 9; s < 360; ++s) sectors.push_back(s);
             return sectors;
         }()},
        {"an extended track block too short for its sectors",
         DskContainer::Extended,
         [](BuiltDsk& b) { b.image[0x34 + 39] = 0x12; },  // the file still holds 0x1300 bytes
         {"piste 39 : secteur C5 hors du bloc de piste/track 39: sector C5 outside its track "
          "block"},
         {39 * 9 + 4}},  // C5, last of the list, is the only one past 0x1200
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DskRecipe recipe;
        recipe.container = c.container;
        BuiltDsk built = buildDsk(recipe);
        // Runs on a disc built anew for each case, so damage does not add up from one case to the
        // next.
        c.damage(built);
        // A buffer of its own size, so that AddressSanitizer sees any read past it.
        const Image image = built.image;

        DskLayout layout;
        DskFault fault;
        // Damage past track 0 does not refuse the image: parsing succeeds and the faults are found
        // in the layout.
        ASSERT_TRUE(parseDsk(image, layout, fault)) << dskFaultText(fault);
        EXPECT_EQ(faultTexts(layout), c.faults);
        std::vector<std::size_t> unreadable;
        // Goes through all 360 sectors of a full Data disc even when the image declares fewer
        // tracks, so sectors of absent tracks must come back empty too.
        for (std::size_t sector = 0; sector < 360; ++sector) {
            if (logicalSector(std::span<const std::uint8_t>(image), layout, sector).empty()) {
                unreadable.push_back(sector);
            }
        }
        // An exact match works both ways: damaged sectors must be unreadable, and their neighbours
        // must still be found.
        EXPECT_EQ(unreadable, c.unreadable);
    }
}
