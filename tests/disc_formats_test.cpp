// Every disc format from the command line, examined by the standard CP/M tools
// (libdsk's dskform, cpmtools' cpmls, cpmcp and fsck.cpm) with the definitions of
// tests/examiners: images they make and fill are read by gorbel byte for byte, and
// the images gorbel makes and fills are read by them byte for byte and found clean.
// Where the tools are missing, the tests that need them skip, saying so.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "console/text_format.hpp"
#include "cpc_bytes.hpp"
#include "disc_tools.hpp"
#include "pty_session.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

// A format as the facts of the CPC and its disc ROMs give it, with the names the
// tools know it by.
struct Format {
    const char* word;     // --format's
    const char* diskdef;  // cpmtools'
    const char* libdsk;   // dskform's
    std::uint8_t firstId;
    std::size_t sectors, sides, cylinders, reserved;
    std::size_t blockKb, freeKb, entries;
    std::size_t entryKb;   // what an entry holds: 16 blocks of 1 KB or 8 of 2 KB, or 16 of 2 KB
    const char* listedAs;  // what --cat names a new image: a System disc without boot code is
                           // Vendor
};

const Format FORMATS[] = {
    {"data", "cpcdata", "cpcdata", 0xC1, 9, 1, 40, 0, 1, 178, 64, 16, "Data"},
    {"system", "cpcsys", "cpcsys", 0x41, 9, 1, 40, 2, 1, 169, 64, 16, "Vendor"},
    {"vendor", "cpcvendor", "cpcsys", 0x41, 9, 1, 40, 2, 1, 169, 64, 16, "Vendor"},
    {"ibm", "cpcibm", "ibm160", 0x01, 8, 1, 40, 1, 1, 154, 64, 16, "IBM"},
    {"d1", "romdos-d1", "romdos-d1", 0x01, 9, 2, 80, 0, 2, 716, 128, 16, "D1"},
    {"d2", "romdos-d2", "romdos-d2", 0x21, 9, 2, 80, 0, 2, 712, 256, 16, "D2"},
    {"d10", "romdos-d10", "romdos-d10", 0x11, 10, 2, 80, 0, 2, 796, 128, 16, "D10"},
    {"d20", "romdos-d20", "romdos-d20", 0x31, 10, 2, 80, 0, 2, 792, 256, 16, "D20"},
    {"d40", "romdos-d40", "romdos-d40", 0x51, 10, 2, 40, 0, 2, 396, 128, 32, "D40"},
    {"d80", "romdos-d80", "romdos-d80", 0x71, 10, 1, 80, 0, 2, 396, 128, 32, "D80"},
};

// The word --cat=tsv gives a new image of `format`.
std::string listedWord(const Format& format) {
    std::string word = format.listedAs;
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return word;
}

// The directory entries a file of `bytes` takes on a disc of `format`.
std::size_t entriesFor(const Format& format, std::size_t bytes) {
    const std::size_t entry = format.entryKb * 1024;
    return bytes == 0 ? 1 : (bytes + entry - 1) / entry;
}

constexpr std::size_t BIG_SIZE = 100000;

std::size_t word16(const std::string& image, std::size_t offset) {
    return static_cast<std::uint8_t>(image[offset]) +
           256u * static_cast<std::uint8_t>(image[offset + 1]);
}

// The offset of the 512 bytes of sector `id` of track block `block` (cylinder
// block / sides, side block % sides) of an extended image, found through its track
// information block; the image's size when there is none.
std::size_t sectorOffset(const std::string& image, std::size_t block, std::uint8_t id) {
    std::size_t offset = 256;
    for (std::size_t track = 0; track < block; ++track) {
        offset += 256u * static_cast<std::uint8_t>(image[0x34 + track]);
    }
    std::size_t data = offset + 256;
    const std::size_t count = static_cast<std::uint8_t>(image[offset + 0x15]);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = offset + 0x18 + 8 * i;
        if (static_cast<std::uint8_t>(image[entry + 2]) == id) return data;
        data += word16(image, entry + 6);
    }
    ADD_FAILURE() << "no sector " << int{id} << " in track block " << block;
    return image.size();
}

std::string sectorOf(const std::string& image, std::size_t block, std::uint8_t id) {
    return image.substr(sectorOffset(image, block, id), 512);
}

// The fields of the last line of --cat=tsv: "# free", bytes, entries, format.
std::vector<std::string> freeLine(const std::string& listing) {
    const std::size_t start = listing.rfind("# free");
    std::vector<std::string> fields;
    if (start == std::string::npos) return fields;
    std::string line = listing.substr(start);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    std::size_t from = 0;
    for (std::size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', from)) {
        fields.push_back(line.substr(from, tab - from));
        from = tab + 1;
    }
    fields.push_back(line.substr(from));
    return fields;
}

// The KB that `bytes` take on a disc of `format`, in whole blocks.
std::size_t inBlocks(const Format& format, std::size_t bytes) {
    const std::size_t block = format.blockKb * 1024;
    return (bytes + block - 1) / block * format.blockKb;
}

std::vector<std::string> expectedFree(std::size_t kb, std::size_t entries, const char* word) {
    return {"# free", std::to_string(kb * 1024), std::to_string(entries), word};
}

class DiscFormatsTest : public ::testing::Test {
  protected:
    void SetUp() override { placeFormatDefinitions(dir_); }

    bool haveExaminers() const {
        return haveTool("dskform") && haveTool("cpmls") && haveTool("cpmcp") &&
               haveTool("fsck.cpm");
    }

    ScriptedRun run(const std::vector<std::string>& arguments) {
        return runScripted(dir_.path(), arguments);
    }

    // Runs an examiner and fails the test unless it succeeds; its output.
    std::string examine(const std::string& command) {
        std::string output;
        EXPECT_EQ(runExaminer(dir_, command, output), 0) << command << "\n" << output;
        return output;
    }

    // fsck.cpm -n finds `image` of `format` clean.
    void expectClean(const Format& format, const std::string& image) {
        examine(std::string("fsck.cpm -n -f ") + format.diskdef + " " + image);
    }

    std::string formatted(const Format& format, const std::string& image) {
        fs::remove(dir_ / image);
        const ScriptedRun made = run({"--disc=" + image, std::string("--format=") + format.word});
        EXPECT_EQ(made.status, 0) << made.err;
        return readFile(dir_ / image);
    }

    TempDir dir_;
};

TEST_F(DiscFormatsTest, ImagesOfTheToolsAreReadByteForByte) {
    if (!haveExaminers()) GTEST_SKIP() << "cpmtools/libdsk not installed";
    const std::string big = patternBytes(BIG_SIZE);
    const std::string note = "Hello from the PC\r\n";
    const std::string game = cpcFileOf("GAME.BIN", patternBytes(20000));
    writeFile(dir_ / "big.bin", big);
    writeFile(dir_ / "note.txt", note);
    writeFile(dir_ / "game.bin", game);
    for (const Format& format : FORMATS) {
        SCOPED_TRACE(format.word);
        fs::remove(dir_ / "tool.dsk");
        examine(std::string("dskform -type edsk -format ") + format.libdsk + " tool.dsk");
        const std::string cp = std::string("cpmcp -f ") + format.diskdef + " tool.dsk ";
        examine(cp + "big.bin 0:BIG.BIN");
        examine(cp + "note.txt 2:NOTE.TXT");
        examine(cp + "game.bin 0:GAME.BIN");

        const ScriptedRun cat = run({"--disc=tool.dsk", "--cat=tsv"});
        EXPECT_EQ(cat.status, 0) << cat.err;
        // libdsk writes the format's parameters into the first sector of a System disc.
        const char* readAs = std::string(format.word) == "vendor" ? "system" : format.word;
        const std::size_t bigKb = inBlocks(format, BIG_SIZE);
        const std::size_t gameKb = inBlocks(format, game.size());
        EXPECT_EQ(freeLine(cat.out), expectedFree(format.freeKb - bigKb - gameKb - format.blockKb,
                                                  format.entries - entriesFor(format, BIG_SIZE) -
                                                      entriesFor(format, game.size()) - 1,
                                                  readAs))
            << cat.out;
        EXPECT_NE(cat.out.find("\n0\tGAME.BIN\t"), std::string::npos) << cat.out;

        ASSERT_EQ(run({"--disc=tool.dsk", "--get", "BIG.BIN", "big.out"}).status, 0);
        EXPECT_TRUE(readFile(dir_ / "big.out") == big);
        ASSERT_EQ(run({"--disc=tool.dsk", "--get", "--user=2", "NOTE.TXT", "note.out"}).status, 0);
        EXPECT_EQ(readFile(dir_ / "note.out"), note);
        ASSERT_EQ(run({"--disc=tool.dsk", "--get", "GAME.BIN", "game.out"}).status, 0);
        EXPECT_TRUE(readFile(dir_ / "game.out") == game);
    }
}

TEST_F(DiscFormatsTest, ImagesOfGorbelAreReadByTheToolsAndFoundClean) {
    if (!haveExaminers()) GTEST_SKIP() << "cpmtools/libdsk not installed";
    const std::string big = patternBytes(BIG_SIZE);
    writeFile(dir_ / "big.bin", big);
    writeFile(dir_ / "HELLO.BIN", readFile(fs::path(GORBEL_SOURCE_DIR) / "samples/HELLO.BIN"));
    for (const Format& format : FORMATS) {
        SCOPED_TRACE(format.word);
        const std::string image = formatted(format, "new.dsk");
        // Extended, with both sides where the format has two.
        EXPECT_EQ(image.substr(0, 8), "EXTENDED");
        EXPECT_EQ(static_cast<std::size_t>(image[0x30]), format.cylinders);
        EXPECT_EQ(static_cast<std::size_t>(image[0x31]), format.sides);
        ASSERT_EQ(run({"--disc=new.dsk", "--put", "big.bin"}).status, 0);
        ASSERT_EQ(run({"--disc=new.dsk", "--load=4000", "--user=3", "HELLO.BIN"}).status, 0);

        const std::string listing = examine(std::string("cpmls -f ") + format.diskdef + " new.dsk");
        EXPECT_NE(listing.find("0:\nbig.bin\n"), std::string::npos) << listing;
        EXPECT_NE(listing.find("3:\nhello.bin\n"), std::string::npos) << listing;
        expectClean(format, "new.dsk");
        fs::remove(dir_ / "big.out");
        examine(std::string("cpmcp -f ") + format.diskdef + " new.dsk 0:BIG.BIN big.out");
        // Whole records: the file, then its last record padded with the end of text.
        const std::string copied = readFile(dir_ / "big.out");
        ASSERT_EQ(copied.size(), (BIG_SIZE + 127) / 128 * 128);
        EXPECT_TRUE(copied.substr(0, BIG_SIZE) == big);
        EXPECT_EQ(copied.substr(BIG_SIZE), std::string(copied.size() - BIG_SIZE, '\x1a'));

        const ScriptedRun cat = run({"--disc=new.dsk", "--cat"});
        EXPECT_EQ(cat.status, 0) << cat.err;
        EXPECT_TRUE(
            cat.out.ends_with("K libres/free, format " + std::string(format.listedAs) + "\n"))
            << cat.out;

        // Erased and put again: the new file takes the blocks the old one left, from
        // the first after the directory, and the tools read it whole.
        ASSERT_EQ(run({"--disc=new.dsk", "--erase", "BIG.BIN"}).status, 0);
        writeFile(dir_ / "again.bin", patternBytes(BIG_SIZE / 2) + big.substr(BIG_SIZE / 2));
        ASSERT_EQ(run({"--disc=new.dsk", "--put", "again.bin"}).status, 0);
        const std::size_t directoryBlocks = format.entries * 32 / (format.blockKb * 1024);
        const std::size_t firstSector = directoryBlocks * format.blockKb * 2;
        const auto id = static_cast<std::uint8_t>(format.firstId + firstSector % format.sectors);
        const std::size_t track = format.reserved + firstSector / format.sectors;
        EXPECT_TRUE(sectorOf(readFile(dir_ / "new.dsk"), track, id) ==
                    readFile(dir_ / "again.bin").substr(0, 512));
        expectClean(format, "new.dsk");
        fs::remove(dir_ / "again.out");
        examine(std::string("cpmcp -f ") + format.diskdef + " new.dsk 0:AGAIN.BIN again.out");
        EXPECT_TRUE(readFile(dir_ / "again.out").substr(0, BIG_SIZE) ==
                    readFile(dir_ / "again.bin"));
    }
}

// A full disc: the file takes every block, the last sector of the image included, and
// the next put is refused with the image as it was.
TEST_F(DiscFormatsTest, AFullDiscUsesItsLastBlockAndRefusesTheNextFile) {
    for (const Format& format : FORMATS) {
        SCOPED_TRACE(format.word);
        formatted(format, "full.dsk");
        const std::string whole = patternBytes(format.freeKb * 1024);
        writeFile(dir_ / "whole.bin", whole);
        const ScriptedRun put = run({"--disc=full.dsk", "--put", "whole.bin"});
        ASSERT_EQ(put.status, 0) << put.err;
        const std::string image = readFile(dir_ / "full.dsk");
        const std::size_t lastBlock = format.cylinders * format.sides - 1;
        const auto lastId = static_cast<std::uint8_t>(format.firstId + format.sectors - 1);
        EXPECT_TRUE(sectorOf(image, lastBlock, lastId) == whole.substr(whole.size() - 512));
        EXPECT_EQ(freeLine(run({"--disc=full.dsk", "--cat=tsv"}).out),
                  expectedFree(0, format.entries - entriesFor(format, whole.size()),
                               listedWord(format).c_str()));

        writeFile(dir_ / "more.txt", "x");
        const ScriptedRun refused = run({"--disc=full.dsk", "--put", "more.txt"});
        EXPECT_EQ(refused.status, 4) << refused.err;
        EXPECT_NE(refused.err.find("disque plein/disc full"), std::string::npos) << refused.err;
        EXPECT_TRUE(readFile(dir_ / "full.dsk") == image);
        if (!haveExaminers()) continue;
        expectClean(format, "full.dsk");
        fs::remove(dir_ / "whole.out");
        examine(std::string("cpmcp -f ") + format.diskdef + " full.dsk 0:WHOLE.BIN whole.out");
        EXPECT_TRUE(readFile(dir_ / "whole.out") == whole);
    }
}

// 256 entries on a D2 disc: one file each, then the directory is full.
TEST_F(DiscFormatsTest, AD2DirectoryHolds256Entries) {
    formatted(FORMATS[5], "many.dsk");
    std::vector<std::string> put = {"--disc=many.dsk", "--put"};
    for (int index = 0; index < 256; ++index) {
        const std::string name = formatText("F%d.TXT", index);
        writeFile(dir_ / name, name);
        put.push_back(name);
    }
    const ScriptedRun all = run(put);
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(freeLine(run({"--disc=many.dsk", "--cat=tsv"}).out),
              expectedFree(712 - 512, 0, "d2"));
    const std::string before = readFile(dir_ / "many.dsk");
    writeFile(dir_ / "MORE.TXT", "more");
    const ScriptedRun refused = run({"--disc=many.dsk", "--put", "MORE.TXT"});
    EXPECT_EQ(refused.status, 4);
    EXPECT_EQ(refused.err,
              "gorbel: many.dsk : MORE.TXT : répertoire plein/directory full: 1 entrée "
              "nécessaire/1 entry needed, 0 libre/0 free\n");
    EXPECT_TRUE(readFile(dir_ / "many.dsk") == before);
    if (!haveExaminers()) GTEST_SKIP() << "cpmtools/libdsk not installed";
    expectClean(FORMATS[5], "many.dsk");
}

// Flip-sided: logical track 1 of a D1 disc is cylinder 0 side 1. Block 2, a file's
// first, is sector 09 of side 0 and sectors 01 to 03 of side 1; block 3, its second,
// is sectors 04 to 07 of side 1. gorbel puts a file there, and so do the tools.
TEST_F(DiscFormatsTest, AFilesSecondBlockIsOnCylinder0Side1OfAD1Disc) {
    const Format& d1 = FORMATS[4];
    const std::string bytes = patternBytes(4096);
    writeFile(dir_ / "two.bin", bytes);
    const auto secondBlock = [](const std::string& image) {
        std::string block;
        for (std::uint8_t id = 0x04; id <= 0x07; ++id) block += sectorOf(image, 1, id);
        return block;
    };
    const auto firstBlock = [](const std::string& image) {
        std::string block = sectorOf(image, 0, 0x09);
        for (std::uint8_t id = 0x01; id <= 0x03; ++id) block += sectorOf(image, 1, id);
        return block;
    };
    formatted(d1, "ours.dsk");
    ASSERT_EQ(run({"--disc=ours.dsk", "--put", "two.bin"}).status, 0);
    const std::string ours = readFile(dir_ / "ours.dsk");
    EXPECT_TRUE(firstBlock(ours) == bytes.substr(0, 2048));
    EXPECT_TRUE(secondBlock(ours) == bytes.substr(2048));

    if (!haveExaminers()) GTEST_SKIP() << "cpmtools/libdsk not installed";
    examine("dskform -type edsk -format romdos-d1 tool.dsk");
    examine("cpmcp -f romdos-d1 tool.dsk two.bin 0:TWO.BIN");
    const std::string theirs = readFile(dir_ / "tool.dsk");
    EXPECT_TRUE(firstBlock(theirs) == bytes.substr(0, 2048));
    EXPECT_TRUE(secondBlock(theirs) == bytes.substr(2048));
}

// The rules of the disc jobs on a large disc: a grouped put with attributes, the
// protection of a read-only file, wildcards into --to, another system's entry and a
// name as stored, each as on a Data disc.
TEST_F(DiscFormatsTest, TheDiscJobsKeepTheirRulesOnLargeDiscs) {
    const std::string game = patternBytes(40000);
    const std::string text = "notes\r\n";
    writeFile(dir_ / "GAME.BIN", game);
    writeFile(dir_ / "NOTES.TXT", text);
    for (const Format& format : {FORMATS[5], FORMATS[8]}) {  // D2, D40
        SCOPED_TRACE(format.word);
        formatted(format, "big.dsk");
        ASSERT_EQ(run({"--disc=big.dsk", "--put", "--read-only", "GAME.BIN", "NOTES.TXT"}).status,
                  0);
        const std::string put = readFile(dir_ / "big.dsk");
        const ScriptedRun refused = run({"--disc=big.dsk", "--put", "GAME.BIN"});
        EXPECT_EQ(refused.status, 1);
        // After the warning of a binary put without a header.
        EXPECT_TRUE(refused.err.ends_with(
            "\ngorbel: big.dsk : GAME.BIN en lecture seule/GAME.BIN is read-only\n"))
            << refused.err;
        EXPECT_EQ(run({"--disc=big.dsk", "--erase", "*.*"}).status, 1);
        EXPECT_TRUE(readFile(dir_ / "big.dsk") == put);

        fs::remove_all(dir_ / "out");
        fs::create_directory(dir_ / "out");
        ASSERT_EQ(run({"--disc=big.dsk", "--get", "*", "--to=out"}).status, 0);
        EXPECT_TRUE(readFile(dir_ / "out" / "GAME.BIN") ==
                    game + std::string(128 - 40000 % 128, '\x1a'));
        EXPECT_EQ(readFile(dir_ / "out" / "NOTES.TXT"),
                  text + std::string(128 - text.size(), '\x1a'));

        // The first entry, GAME.BIN's, becomes another system's; NOTES.TXT, after it,
        // is stored in lower case.
        std::string image = put;
        const std::size_t directory = sectorOffset(image, 0, format.firstId);
        const std::size_t gameEntries = entriesFor(format, game.size());
        image[directory] = 16;
        for (std::size_t entry = 1; entry < gameEntries; ++entry)
            image[directory + 32 * entry] = 16;
        image.replace(directory + 32 * gameEntries + 1, 5, "notes");
        writeFile(dir_ / "big.dsk", image);
        const std::size_t freeKb =
            format.freeKb - inBlocks(format, game.size()) - inBlocks(format, text.size());
        EXPECT_EQ(freeLine(run({"--disc=big.dsk", "--cat=tsv"}).out),
                  expectedFree(freeKb, format.entries - gameEntries - 1, format.word));
        ASSERT_EQ(run({"--disc=big.dsk", "--get", "notes.TXT", "low.out"}).status, 0);
        EXPECT_EQ(readFile(dir_ / "low.out"), text + std::string(128 - text.size(), '\x1a'));
        // What is free is given out; the other system's blocks are not.
        const std::string rest = patternBytes(freeKb * 1024);
        writeFile(dir_ / "REST.BIN", rest);
        ASSERT_EQ(run({"--disc=big.dsk", "--put", "REST.BIN"}).status, 0);
        ASSERT_EQ(run({"--disc=big.dsk", "--get", "REST.BIN", "rest.out"}).status, 0);
        EXPECT_TRUE(readFile(dir_ / "rest.out") == rest);
        // GAME.BIN's bytes are where they were: its first block follows the directory.
        const std::size_t directoryBlocks = format.entries * 32 / (format.blockKb * 1024);
        const std::size_t firstSector = directoryBlocks * format.blockKb * 2;
        const auto id = static_cast<std::uint8_t>(format.firstId + firstSector % format.sectors);
        EXPECT_TRUE(sectorOf(readFile(dir_ / "big.dsk"), firstSector / format.sectors, id) ==
                    game.substr(0, 512));
    }
}

// --load makes a header, which cannot describe more than 65536 bytes, on any disc.
TEST_F(DiscFormatsTest, LoadStillRefusesAFileNoHeaderCanDescribe) {
    formatted(FORMATS[4], "d1.dsk");
    const std::string before = readFile(dir_ / "d1.dsk");
    writeFile(dir_ / "BIG.BIN", patternBytes(65537));
    const ScriptedRun refused = run({"--disc=d1.dsk", "--load=0", "BIG.BIN"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("BIG.BIN"), std::string::npos) << refused.err;
    EXPECT_TRUE(readFile(dir_ / "d1.dsk") == before);
    writeFile(dir_ / "BIG.BIN", patternBytes(65536));
    EXPECT_EQ(run({"--disc=d1.dsk", "--load=0", "BIG.BIN"}).status, 0);
}

// Known formats not built here, and images of no format, are refused by name with
// what was found, status 5, the image untouched.
TEST_F(DiscFormatsTest, FormatsNotBuiltAreRefusedByName) {
    formatted(FORMATS[0], "pcw.dsk");
    std::string image = readFile(dir_ / "pcw.dsk");
    for (std::size_t track = 0; track < 40; ++track) {
        for (std::size_t i = 0; i < 9; ++i) {
            char& id = image[256 + track * (256 + 9 * 512) + 0x18 + 8 * i + 2];
            id = static_cast<char>(static_cast<std::uint8_t>(id) - 0xC0);  // C1 -> 01
        }
    }
    writeFile(dir_ / "pcw.dsk", image);
    writeFile(dir_ / "NEW.BIN", "new");
    for (const std::vector<std::string>& call :
         {std::vector<std::string>{"--disc=pcw.dsk", "--cat"},
          std::vector<std::string>{"--disc=pcw.dsk", "--put", "NEW.BIN"}}) {
        const ScriptedRun refused = run(call);
        EXPECT_EQ(refused.status, 5);
        EXPECT_EQ(refused.err,
                  "gorbel: pcw.dsk : pas un disque CPC/no CPC disc (format PCW/+3 (secteurs 01 06 "
                  "02 07 03 08 04 09 05) non pris en charge/PCW/+3 format (sectors 01 06 02 07 03 "
                  "08 04 09 05) not supported)\n");
        EXPECT_EQ(refused.out, "");
        EXPECT_TRUE(readFile(dir_ / "pcw.dsk") == image);
    }
}

}  // namespace
