#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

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

Image slice(const Image& image, std::size_t offset, std::size_t size) {
    return {image.begin() + static_cast<std::ptrdiff_t>(offset),
            image.begin() + static_cast<std::ptrdiff_t>(offset + size)};
}

// Marks each sector of a built image with its track and ID in its first two bytes.
void markSectors(BuiltDsk& built) {
    for (const auto& [where, offset] : built.sectorOffset) {
        built.image[offset] = static_cast<std::uint8_t>(where.first);
        built.image[offset + 1] = where.second;
    }
}

std::vector<std::string> faultTexts(const DskLayout& layout) {
    std::vector<std::string> texts;
    for (const DskFault& fault : layout.faults) texts.push_back(fault.reason);
    return texts;
}

}  // namespace

TEST(DiscImage, FormatsANewImageAsACpcDoes) {
    const Image image = formatDsk(DiscFormat::Data);
    ASSERT_EQ(image.size(), 256 + 40 * TRACK_BLOCK);
    EXPECT_EQ(slice(image, 0, NEW_DISC_INFO.size()), NEW_DISC_INFO);
    EXPECT_EQ(slice(image, 0x34, 40), Image(40, 0x13));  // each track block 0x1300 bytes
    EXPECT_EQ(slice(image, 0x34 + 40, 256 - 0x34 - 40), Image(256 - 0x34 - 40, 0));

    for (std::size_t track = 0; track < 40; ++track) {
        SCOPED_TRACE("track " + std::to_string(track));
        const std::size_t offset = 256 + track * TRACK_BLOCK;
        Image expected = NEW_TRACK_0_INFO;
        expected[0x10] = static_cast<std::uint8_t>(track);
        for (std::size_t i = 0; i < 9; ++i)
            expected[0x18 + 8 * i] = static_cast<std::uint8_t>(track);
        EXPECT_EQ(slice(image, offset, expected.size()), expected);
        EXPECT_EQ(slice(image, offset + expected.size(), 256 - expected.size()),
                  Image(256 - expected.size(), 0));
        EXPECT_EQ(slice(image, offset + 256, 9 * 512), Image(9 * 512, 0xE5));
    }
}

TEST(DiscImage, FormatsAndRecognisesBothFormats) {
    for (const DiscFormat format : {DiscFormat::Data, DiscFormat::System}) {
        const Image image = formatDsk(format);
        const std::uint8_t first = format == DiscFormat::Data ? 0xC1 : 0x41;
        EXPECT_EQ(image[256 + 0x18 + 2], first);
        EXPECT_EQ(image[256 + 0x18 + 8 + 2], first + 5);  // interleaved

        DskLayout layout;
        std::string reason;
        ASSERT_TRUE(parseDsk(image, layout, reason)) << reason;
        EXPECT_EQ(layout.format, format);
        EXPECT_EQ(layout.container, DskContainer::Extended);
        EXPECT_TRUE(layout.faults.empty());
    }
    EXPECT_EQ(logicalSectorCount(DiscFormat::Data), 360u);
    EXPECT_EQ(logicalSectorCount(DiscFormat::System), 342u);
}

TEST(DiscImage, FindsSectorsByTheirIdInAnyOrder) {
    struct Case {
        const char* what;
        DskContainer container;
        std::uint8_t firstId;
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
        markSectors(built);

        DskLayout layout;
        std::string reason;
        ASSERT_TRUE(parseDsk(built.image, layout, reason)) << reason;
        EXPECT_EQ(layout.container, c.container);
        EXPECT_TRUE(layout.faults.empty());
        const std::size_t reserved = c.firstId == 0x41 ? 2 : 0;
        const std::size_t count = logicalSectorCount(layout.format);
        for (std::size_t sector = 0; sector < count; ++sector) {
            const auto data =
                logicalSector(std::span<const std::uint8_t>(built.image), layout, sector);
            ASSERT_EQ(data.size(), 512u);
            EXPECT_EQ(data[0], reserved + sector / 9) << "sector " << sector;
            EXPECT_EQ(data[1], c.firstId + sector % 9) << "sector " << sector;
        }
        EXPECT_TRUE(
            logicalSector(std::span<const std::uint8_t>(built.image), layout, count).empty());
    }
}

TEST(DiscImage, RefusesImagesThatHoldNoAmsdosDisc) {
    const auto standard = [](const std::function<void(DskRecipe&)>& change) {
        DskRecipe recipe;
        change(recipe);
        return buildDsk(recipe).image;
    };
    const Image sound = standard([](DskRecipe&) {});
    const auto changed = [&](std::size_t offset, std::uint8_t value) {
        Image image = sound;
        image[offset] = value;
        return image;
    };
    struct Case {
        const char* what;
        Image image;
        std::string reason;
    };
    const Case cases[] = {
        {"empty", {}, "image vide/empty image"},
        {"shorter than its disc information", Image(sound.begin(), sound.begin() + 200),
         "image tronquée : 200 octets/truncated image: 200 bytes"},
        {"wrong signature", changed(0, 'N'), "signature inconnue/unknown signature: \"NV - CPC\""},
        {"signature with control bytes", changed(1, 0x07),
         "signature inconnue/unknown signature: \"M? - CPC\""},
        {"no track", changed(0x30, 0), "aucune piste/no track"},
        {"two sides", standard([](DskRecipe& r) { r.sides = 2; }),
         "2 faces, AMSDOS n'en lit qu'une/2 sides, AMSDOS reads one"},
        {"IBM format", standard([](DskRecipe& r) {
             r.firstId = 0x01;
             r.sectors = 8;
             r.order = {0, 1, 2, 3, 4, 5, 6, 7};
         }),
         "format IBM (secteurs 01 02 03 04 05 06 07 08) non pris en charge/IBM format (sectors 01 "
         "02 03 04 05 06 07 08) not supported"},
        {"unknown sector IDs", standard([](DskRecipe& r) { r.firstId = 0x81; }),
         "piste 0 : secteurs 81 86 82 87 83 88 84 89 85, ni Data (C1-C9) ni System (41-49)/track "
         "0: "
         "sectors 81 86 82 87 83 88 84 89 85, neither Data (C1-C9) nor System (41-49)"},
        {"no sector on track 0", changed(256 + 0x15, 0),
         "piste 0 : aucun secteur, ni Data (C1-C9) ni System (41-49)/track 0: no sector, neither "
         "Data (C1-C9) nor System (41-49)"},
        {"one byte", Image(sound.begin(), sound.begin() + 1),
         "image tronquée : 1 octet/truncated image: 1 byte"},
        {"no side", changed(0x31, 0), "0 face, AMSDOS n'en lit qu'une/0 sides, AMSDOS reads one"},
        {"standard track size too small", changed(0x33, 0x12),
         "taille de piste 4608 octets, 4864 attendus/track size 4608 bytes, 4864 expected"},
        {"track 0 without its signature", changed(256 + 3, 'X'),
         "piste 0 : signature Track-Info absente/track 0: no Track-Info signature"},
        {"track 0 cut short", Image(sound.begin(), sound.begin() + 1000),
         "piste 0 : tronquée/track 0: truncated"},
        {"extended, track 0 not formatted",
         [] {
             DskRecipe recipe;
             recipe.container = DskContainer::Extended;
             Image image = buildDsk(recipe).image;
             image[0x34] = 0;
             return image;
         }(),
         "piste 0 : non formatée/track 0: not formatted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DskLayout layout;
        std::string reason;
        EXPECT_FALSE(parseDsk(c.image, layout, reason));
        EXPECT_EQ(reason, c.reason);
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
    const auto sectorEntry = [](BuiltDsk& built, std::size_t track, std::size_t position) {
        return built.trackOffset[track] + 0x18 + 8 * position;
    };
    std::vector<std::size_t> lastTrack;
    for (std::size_t s = 39 * 9; s < 40 * 9; ++s) lastTrack.push_back(s);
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
        {"a sector with too few bytes stored",
         DskContainer::Extended,
         [&](BuiltDsk& b) { b.image[sectorEntry(b, 6, 1) + 7] = 1; },  // C6: 0x100 stored
         {"piste 6 : secteur C6 de 256 octets stockés/track 6: sector C6 with 256 bytes stored"},
         {6 * 9 + 5}},
        {"a sector with one byte stored",
         DskContainer::Extended,
         [&](BuiltDsk& b) {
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
             b.image[0x30] = 39;
             b.image.resize(b.trackOffset[39]);
         },
         {"39 pistes au lieu de 40/39 tracks instead of 40"},
         lastTrack},
        {"one track",
         DskContainer::Standard,
         [](BuiltDsk& b) {
             b.image[0x30] = 1;
             b.image.resize(b.trackOffset[1]);
         },
         {"1 piste au lieu de 40/1 track instead of 40"},
         [] {
             std::vector<std::size_t> sectors;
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
        c.damage(built);
        // A buffer of its own size, so that AddressSanitizer sees any read past it.
        const Image image = built.image;

        DskLayout layout;
        std::string reason;
        ASSERT_TRUE(parseDsk(image, layout, reason)) << reason;
        EXPECT_EQ(faultTexts(layout), c.faults);
        std::vector<std::size_t> unreadable;
        for (std::size_t sector = 0; sector < 360; ++sector) {
            if (logicalSector(std::span<const std::uint8_t>(image), layout, sector).empty()) {
                unreadable.push_back(sector);
            }
        }
        EXPECT_EQ(unreadable, c.unreadable);
    }
}
