/*
 * Lays out DSK images in memory, recording where each sector's data starts, and runs catalogue,
 * put and erase operations on such bytes through AmsdosDisc. buildDsk writes the disc information
 * block, then has addTrack append the track blocks one after another, so the recorded offsets
 * follow from the image's growing size. putInto and eraseFrom share changeDisc, which reads the
 * image, applies the change and hands back new bytes only when it is done. It then compares the
 * catalogue kept in memory with one read again from those bytes.
 */
#include "disc_fixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/fault_text.hpp"

namespace {

// Overwrites bytes in place and never grows the image, so the caller must already have made room
// for the text. No terminating NUL is written.
void putText(std::vector<std::uint8_t>& image, std::size_t offset, std::string_view text) {
    std::copy(text.begin(), text.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
}

// Each step of the size code doubles 128 bytes: code 2 gives 512.
std::size_t sectorBytes(std::uint8_t sizeCode) { return std::size_t{128} << sizeCode; }

void addTrack(BuiltDsk& built, const DskRecipe& recipe, std::size_t track, std::size_t side) {
    std::vector<std::uint8_t>& image = built.image;
    const std::size_t start = image.size();
    built.trackOffset.push_back(start);
    image.resize(start + 256, 0);
    putText(image, start, "Track-Info\r\n");
    image[start + 0x10] = static_cast<std::uint8_t>(track);
    image[start + 0x11] = static_cast<std::uint8_t>(side);
    image[start + 0x12] = recipe.dataRate;
    image[start + 0x13] = recipe.recordingMode;
    image[start + 0x14] = recipe.sizeCode;
    image[start + 0x15] = static_cast<std::uint8_t>(recipe.sectors);
    image[start + 0x16] = 0x52;
    image[start + 0x17] = 0xE5;
    for (std::size_t i = 0; i < recipe.sectors; ++i) {
        // Sector entries are 8 bytes each from 0x18, so the 256-byte block has room for 29 at
        // most.
        const std::size_t entry = start + 0x18 + 8 * i;
        // The order list is relative to the first ID: with 0xC1, its second value 5 gives sector
        // 0xC6. The list needs at least as many values as there are sectors, or at() throws.
        const auto id = static_cast<std::uint8_t>(recipe.firstId + recipe.order.at(i));
        image[entry] = static_cast<std::uint8_t>(track);
        image[entry + 1] = static_cast<std::uint8_t>(side);
        image[entry + 2] = id;
        image[entry + 3] = recipe.sizeCode;
        // Extended images state each sector's data length, low byte first: 512 is stored as 00 02.
        if (recipe.container == DskContainer::Extended) {
            image[entry + 6] = static_cast<std::uint8_t>(sectorBytes(recipe.sizeCode) & 0xFF);
            image[entry + 7] = static_cast<std::uint8_t>(sectorBytes(recipe.sizeCode) >> 8);
        }
        // Must come before the resize: the image's current end is where this sector's data will
        // begin.
        built.sectorOffset[{track * recipe.sides + side, id}] = image.size();
        image.resize(image.size() + sectorBytes(recipe.sizeCode), 0xE5);
    }
}

}  // namespace

BuiltDsk buildDsk(const DskRecipe& recipe) {
    BuiltDsk built;
    built.image.assign(256, 0);
    const bool standard = recipe.container == DskContainer::Standard;
    putText(built.image, 0,
            standard ? "MV - CPCEMU Disk-File\r\nDisk-Info\r\n"
                     : "EXTENDED CPC DSK File\r\nDisk-Info\r\n");
    putText(built.image, 0x22, recipe.creator);
    built.image[0x30] = static_cast<std::uint8_t>(recipe.tracks);
    built.image[0x31] = static_cast<std::uint8_t>(recipe.sides);
    // With 9 sectors of 512 bytes this is 4864, or 0x1300. A standard image stores it once for all
    // tracks, as 00 13; an extended one stores 0x13, in units of 256 bytes, for each track and
    // side.
    const std::size_t trackSize = 256 + recipe.sectors * sectorBytes(recipe.sizeCode);
    if (standard) {
        built.image[0x32] = static_cast<std::uint8_t>(trackSize & 0xFF);
        built.image[0x33] = static_cast<std::uint8_t>(trackSize >> 8);
    }
    // Sides vary fastest, so block positions match the logical track numbers used as keys:
    // cylinder 3 side 1 of a two-sided disc is 7.
    for (std::size_t track = 0; track < recipe.tracks; ++track) {
        for (std::size_t side = 0; side < recipe.sides; ++side) {
            if (!standard)
                built.image[0x34 + track * recipe.sides + side] =
                    static_cast<std::uint8_t>(trackSize / 256);
            addTrack(built, recipe, track, side);
        }
    }
    return built;
}

std::size_t directoryEntryOffset(const BuiltDsk& built, std::uint8_t firstId, std::size_t entry) {
    const std::size_t track = firstId == 0x41 ? 2 : 0;
    // A 512-byte sector holds 16 entries of 32 bytes. Entry 20 of a Data disc is therefore in
    // sector 0xC2, 128 bytes in.
    const auto id = static_cast<std::uint8_t>(firstId + entry / 16);
    return built.sectorOffset.at({track, id}) + (entry % 16) * 32;
}

AmsdosName nameOf(std::string_view text) {
    AmsdosName name{};
    NameFault fault;
    // EXPECT does not stop the test, so the caller still receives whatever name holds after a
    // failure.
    EXPECT_TRUE(amsdosNameFromText(text, name, fault)) << text;
    return name;
}

std::vector<std::uint8_t> patternBytes(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        // The i / 128 term keeps records apart: i * 7 alone repeats every 256 bytes, which would
        // make record 2 equal record 0. With it, record 2 starts at 26 plus the seed.
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 128 * 13 + seed);
    }
    return bytes;
}

std::vector<std::uint8_t> padToRecords(std::vector<std::uint8_t> bytes, std::uint8_t padding) {
    // Rounds up to 128: 130 bytes become 256, while an empty or already whole input gains nothing.
    bytes.resize((bytes.size() + 127) / 128 * 128, padding);
    return bytes;
}

AmsdosDisc discOf(std::span<const std::uint8_t> image) {
    AmsdosDisc disc;
    DiscReadFault fault;
    EXPECT_TRUE(disc.read({image.begin(), image.end()}, fault)) << discReadFaultText(fault);
    return disc;
}

DiscCatalogue catalogueOf(std::span<const std::uint8_t> image) { return discOf(image).catalogue(); }

namespace {

// Fails the test where the directory `kept` in memory differs from `read` afresh.
void expectSameCatalogue(const DiscCatalogue& kept, const DiscCatalogue& read) {
    EXPECT_EQ(kept.totalBlocks, read.totalBlocks);
    EXPECT_EQ(kept.freeBlocks, read.freeBlocks);
    EXPECT_EQ(kept.freeEntries, read.freeEntries);
    EXPECT_EQ(kept.otherBlocks, read.otherBlocks);
    EXPECT_EQ(kept.damage, read.damage);
    // ASSERT leaves the function on a mismatch, so the loop never indexes past the shorter list.
    // Files are compared by position, so their order must agree too.
    ASSERT_EQ(kept.files.size(), read.files.size());
    for (std::size_t index = 0; index < kept.files.size(); ++index) {
        const DiscFile& left = kept.files[index];
        const DiscFile& right = read.files[index];
        SCOPED_TRACE(amsdosNameText(right.name));
        EXPECT_EQ(left.user, right.user);
        EXPECT_EQ(left.name, right.name);
        EXPECT_EQ(left.readOnly, right.readOnly);
        EXPECT_EQ(left.system, right.system);
        EXPECT_EQ(left.records, right.records);
        EXPECT_EQ(left.lastRecordBytes, right.lastRecordBytes);
        EXPECT_EQ(left.blocks, right.blocks);
        EXPECT_EQ(left.entries, right.entries);
        EXPECT_EQ(left.damage, right.damage);
    }
}

// The change callback gets the disc and returns its outcome, setting the reason itself. For a
// Damaged outcome that reason is then replaced by the catalogue's first damage text.
template <typename Change>
DiscOutcome changeDisc(std::vector<std::uint8_t>& image, std::string& reason, Change change) {
    AmsdosDisc disc;
    DiscReadFault fault;
    if (!disc.read(image, fault)) {
        reason = discReadFaultText(fault);
        return DiscOutcome::Damaged;
    }
    const DiscOutcome outcome = change(disc);
    // A damaged disc is refused without a reason: its catalogue tells the damage.
    if (outcome == DiscOutcome::Damaged) reason = discDamageTexts(disc.catalogue()).front();
    if (outcome != DiscOutcome::Done) return outcome;
    // Reached only for Done, so a refused change leaves the caller's image as it was.
    image = disc.image();
    expectSameCatalogue(disc.catalogue(), catalogueOf(image));
    return outcome;
}

}  // namespace

DiscOutcome putInto(std::vector<std::uint8_t>& image, std::uint8_t user, const AmsdosName& name,
                    std::span<const std::uint8_t> bytes, std::uint8_t padding, bool force,
                    std::string& reason) {
    return changeDisc(image, reason, [&](AmsdosDisc& disc) {
        DiscFault fault;
        const DiscOutcome outcome = disc.putFile(user, name, bytes, padding, force, fault);
        // Set whatever the outcome, so callers must judge success by the returned DiscOutcome, not
        // by the reason.
        reason = discFaultText(fault);
        return outcome;
    });
}

DiscOutcome eraseFrom(std::vector<std::uint8_t>& image, std::uint8_t user, const AmsdosName& name,
                      bool force, std::string& reason) {
    return changeDisc(image, reason, [&](AmsdosDisc& disc) {
        DiscFault fault;
        const DiscOutcome outcome = disc.eraseFile(user, name, force, fault);
        reason = discFaultText(fault);
        return outcome;
    });
}
