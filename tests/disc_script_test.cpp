// Disc images from the command line, run as a Makefile would: files put on a new or
// an existing image, listed, taken off, shown and erased, with every refusal leaving
// the image byte for byte as it was. The standard CP/M tools (cpmtools, libdsk), when
// they are installed, check what gorbel writes and make images for gorbel to read:
// they examine the results, they are no part of the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "console/text_format.hpp"
#include "cpc_bytes.hpp"
#include "disc_tools.hpp"
#include "header/amsdos_header.hpp"
#include "header/header_text.hpp"
#include "pty_session.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

// The sample of the repository: 25 bytes of Z80 to load and run at &4000.
std::string sampleBytes() { return readFile(fs::path(GORBEL_SOURCE_DIR) / "samples/HELLO.BIN"); }

// A file with the header that --load writes on a disc: the directory name padded
// to 8 + 3 with spaces.
std::string onDiscWithHeader(const std::string& name8, const std::string& ext3,
                             const std::string& data) {
    return cpcFileOf(name8 + "." + ext3, data);
}

// The offsets in `image` of the directory entries of user 0 named `name11` (8 + 3
// bytes, as stored), in the order of their extent numbers (byte 12). Entries lie on
// 32-byte bounds in the images of the tools.
std::vector<std::size_t> entriesNamed(const std::string& image, const std::string& name11) {
    std::vector<std::pair<char, std::size_t>> found;
    const std::string pattern = std::string(1, '\0') + name11;
    for (std::size_t at = image.find(pattern); at != std::string::npos;
         at = image.find(pattern, at + 1)) {
        if (at % 32 == 0) found.push_back({image[at + 12], at});
    }
    std::sort(found.begin(), found.end());
    std::vector<std::size_t> offsets;
    for (const auto& entry : found) offsets.push_back(entry.second);
    return offsets;
}

// `image` with the `bytes` written at `offset`.
std::string overwritten(std::string image, std::size_t offset, const std::string& bytes) {
    image.replace(offset, bytes.size(), bytes);
    return image;
}

class DiscScriptTest : public ::testing::Test {
  protected:
    // Makes `image` a standard Data disc with libdsk's dskform and copies `files`
    // (name, bytes) into user area 0 with cpmtools' cpmcp. False when a tool is missing.
    bool toolImage(const std::string& image,
                   std::vector<std::pair<std::string, std::string>> files) {
        for (auto& file : files) file.first = "0:" + file.first;
        return makeToolImage(dir_, image, files);
    }

    ScriptedRun run(const std::vector<std::string>& arguments) {
        return runScripted(dir_.path(), arguments);
    }

    // Runs a refused call and checks its status, that its one message names
    // `named`, that nothing went to standard output and that the image is as it was.
    void expectRefused(const std::vector<std::string>& arguments, int status,
                       const std::string& named, const std::string& image = "game.dsk") {
        const bool existed = fs::exists(dir_ / image);
        const std::string before = existed ? readFile(dir_ / image) : "";
        const ScriptedRun refused = run(arguments);
        EXPECT_EQ(refused.status, status) << refused.err;
        EXPECT_NE(refused.err.find(named), std::string::npos) << refused.err;
        EXPECT_EQ(refused.err.find('\n'), refused.err.size() - 1) << refused.err;
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(fs::exists(dir_ / image), existed);
        // Compared whole, not shown: an image is 190 KB.
        EXPECT_TRUE(!existed || readFile(dir_ / image) == before);
        EXPECT_EQ(temporaryFiles(), 0);
    }

    int temporaryFiles() const {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(dir_.path())) {
            if (entry.path().filename().string().ends_with(".tmp")) ++count;
        }
        return count;
    }

    TempDir dir_;
};

TEST_F(DiscScriptTest, TheSampleGoesOnANewDiscThatTheStandardToolsRead) {
    writeFile(dir_ / "HELLO.BIN", sampleBytes());
    const ScriptedRun put = run({"--disc=game.dsk", "--load=4000", "HELLO.BIN"});
    ASSERT_EQ(put.status, 0) << put.err;
    // The header's name is padded with spaces, as AMSDOS writes it on a disc.
    EXPECT_EQ(put.out, "Somme des octets/CheckSum Header : 361\n");
    EXPECT_EQ(put.err, "");
    const std::string expected = onDiscWithHeader("HELLO   ", "BIN", sampleBytes());

    // gorbel reads it back: the file to its header's length, the header's fields.
    ASSERT_EQ(run({"--disc=game.dsk", "--get", "hello.bin", "BACK"}).status, 0);
    EXPECT_EQ(readFile(dir_ / "BACK"), expected);
    const ScriptedRun info = run({"--disc=game.dsk", "--info", "HELLO.BIN"});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(info.out, headerFieldLines(headerOf(expected)));

    if (!haveTool("cpmls") || !haveTool("cpmcp")) GTEST_SKIP() << "cpmtools not installed";
    std::string listing;
    ASSERT_EQ(runTool(dir_, "cpmls -f cpcdata game.dsk", listing), 0) << listing;
    EXPECT_EQ(listing, "0:\nhello.bin\n");
    std::string output;
    ASSERT_EQ(runTool(dir_, "cpmcp -f cpcdata game.dsk 0:HELLO.BIN copied", output), 0) << output;
    // The CP/M tools give whole records: the file, then its last record's padding.
    const std::string copied = readFile(dir_ / "copied");
    ASSERT_EQ(copied.size(), 256u);
    EXPECT_EQ(copied.substr(0, expected.size()), expected);
}

TEST_F(DiscScriptTest, CatListsFilesByNameWithTheirHeadersAndTheFreeSpace) {
    writeFile(dir_ / "ZAP.BIN", patternBytes(3000));
    writeFile(dir_ / "README.TXT", "Hello from the PC\r\n");
    ASSERT_EQ(run({"--disc=game.dsk", "--load=8000", "--exec=8003", "ZAP.BIN"}).status, 0);
    ASSERT_EQ(run({"--disc=game.dsk", "--put", "--user=3", "README.TXT"}).status, 0);
    const ScriptedRun cat = run({"--disc=game.dsk", "--cat"});
    ASSERT_EQ(cat.status, 0) << cat.err;
    EXPECT_EQ(
        cat.out,
        "User  Nom/Name      Taille/Size  Attr  Charg./Load  Exéc./Exec  Longueur/Length  Type\n"
        "   3  README.TXT             1K  --\n"
        "   0  ZAP.BIN                4K  --          &8000       &8003             3000  "
        "Binaire/Binary\n"
        "173K libres/free, format Data\n");
}

TEST_F(DiscScriptTest, ImagesOfTheStandardToolsAreReadByteForByte) {
    if (!haveTool("dskform") || !haveTool("cpmcp")) GTEST_SKIP() << "cpmtools/libdsk not installed";
    const std::string text = patternBytes(700);
    const std::string game = onDiscWithHeader("GAME    ", "BIN", patternBytes(20000));
    writeFile(dir_ / "TEXT.TXT", text);
    writeFile(dir_ / "GAME.BIN", game);
    struct ToolImage {
        const char* type;
        const char* format;
    };
    for (const ToolImage image : {ToolImage{"dsk", "cpcdata"}, ToolImage{"edsk", "cpcdata"},
                                  ToolImage{"dsk", "cpcsys"}, ToolImage{"edsk", "cpcsys"}}) {
        SCOPED_TRACE(std::string(image.type) + " " + image.format);
        fs::remove(dir_ / "tool.dsk");
        std::string output;
        ASSERT_EQ(runTool(dir_,
                          std::string("dskform -type ") + image.type + " -format " + image.format +
                              " tool.dsk",
                          output),
                  0)
            << output;
        const std::string cp = std::string("cpmcp -f ") + image.format + " tool.dsk ";
        ASSERT_EQ(runTool(dir_, cp + "TEXT.TXT 0:TEXT.TXT", output), 0) << output;
        ASSERT_EQ(runTool(dir_, cp + "GAME.BIN 5:GAME.BIN", output), 0) << output;

        const ScriptedRun cat = run({"--disc=tool.dsk", "--cat"});
        EXPECT_EQ(cat.status, 0) << cat.err;
        EXPECT_NE(cat.out.find("   5  GAME.BIN"), std::string::npos) << cat.out;
        EXPECT_NE(cat.out.find("   0  TEXT.TXT"), std::string::npos) << cat.out;
        ASSERT_EQ(run({"--disc=tool.dsk", "--get", "--user=5", "GAME.BIN", "game.out"}).status, 0);
        EXPECT_EQ(readFile(dir_ / "game.out"), game);
        ASSERT_EQ(run({"--disc=tool.dsk", "--get", "TEXT.TXT", "text.out"}).status, 0);
        EXPECT_EQ(readFile(dir_ / "text.out"), text);
        // Not in user area 0.
        EXPECT_EQ(run({"--disc=tool.dsk", "--get", "GAME.BIN"}).status, 6);
    }
}

TEST_F(DiscScriptTest, PutFilesAreReadByTheStandardToolsInTheirUserAreas) {
    if (!haveTool("cpmcp")) GTEST_SKIP() << "cpmtools not installed";
    const std::string text = "10 PRINT \"HELLO\"\r\n";
    const std::string cpc = onDiscWithHeader("DATA    ", "BIN", patternBytes(40000));
    writeFile(dir_ / "prog.bas", text);
    writeFile(dir_ / "DATA.BIN", cpc);
    for (const char* format : {"data", "system"}) {
        SCOPED_TRACE(format);
        fs::remove(dir_ / "game.dsk");
        ASSERT_EQ(run({"--disc=game.dsk", std::string("--format=") + format}).status, 0);
        ASSERT_EQ(run({"--disc=game.dsk", "--put", "--user=7", "prog.bas", "DATA.BIN"}).status, 0);
        const std::string cp =
            std::string("cpmcp -f ") + (format[0] == 'd' ? "cpcdata" : "cpcsys") + " game.dsk ";
        std::string output;
        ASSERT_EQ(runTool(dir_, cp + "7:PROG.BAS text.out", output), 0) << output;
        // A file without a header: its last record padded with the CPC's end of text.
        EXPECT_EQ(readFile(dir_ / "text.out"), text + std::string(128 - text.size(), '\x1a'));
        ASSERT_EQ(runTool(dir_, cp + "7:DATA.BIN data.out", output), 0) << output;
        EXPECT_EQ(readFile(dir_ / "data.out").substr(0, cpc.size()), cpc);
    }
}

TEST_F(DiscScriptTest, AFileOfTheSameNameIsReplacedAndItsBlocksReused) {
    writeFile(dir_ / "GAME.BIN", patternBytes(10000));
    ASSERT_EQ(run({"--disc=game.dsk", "--load=4000", "GAME.BIN"}).status, 0);
    writeFile(dir_ / "GAME.BIN", patternBytes(5000));
    ASSERT_EQ(run({"--disc=game.dsk", "--load=1000", "GAME.BIN"}).status, 0);
    const ScriptedRun cat = run({"--disc=game.dsk", "--cat"});
    EXPECT_NE(cat.out.find("GAME.BIN               6K"), std::string::npos) << cat.out;
    EXPECT_NE(cat.out.find("172K libres/free"), std::string::npos) << cat.out;
    ASSERT_EQ(run({"--disc=game.dsk", "--erase", "GAME.BIN"}).status, 0);
    EXPECT_EQ(run({"--disc=game.dsk", "--cat"}).out, "178K libres/free, format Data\n");
}

TEST_F(DiscScriptTest, SeveralFilesAreAllPutOrNone) {
    // Texts: a binary put without a header is warned of, and a refusal is one line.
    writeFile(dir_ / "ONE.BIN", std::string(1000, 'o'));
    for (const char* name : {"BIG.BIN", "BIG2.BIN", "BIG3.BIN"}) {
        writeFile(dir_ / name, std::string(65536, 'b'));
    }
    ASSERT_EQ(run({"--disc=game.dsk", "--format"}).status, 0);
    // Three files of 64 KB do not fit in 178 KB: the first ones are not put either.
    expectRefused({"--disc=game.dsk", "--put", "ONE.BIN", "BIG.BIN", "BIG2.BIN", "BIG3.BIN"}, 4,
                  "libres/free");
    // No checksum line is shown for files that were not written.
    expectRefused({"--disc=game.dsk", "--load=0", "ONE.BIN", "BIG.BIN", "BIG2.BIN", "BIG3.BIN"}, 4,
                  "libres/free");
    expectRefused({"--disc=game.dsk", "--put", "ONE.BIN", "NOTHERE.BIN"}, 1, "NOTHERE.BIN");
    expectRefused({"--disc=game.dsk", "--put", "ONE.BIN", "--as=TWO.BIN", "BIG.BIN"}, 2, "--as");
    // Two files that take one name on the disc: the second would replace the first,
    // and the call would say both were put.
    fs::create_directories(dir_ / "a");
    fs::create_directories(dir_ / "b");
    writeFile(dir_ / "a" / "game.bin", "first");
    writeFile(dir_ / "b" / "GAME.BIN", "second");
    expectRefused({"--disc=game.dsk", "--put", "ONE.BIN", "a/game.bin", "b/GAME.BIN"}, 2,
                  "b/GAME.BIN : même nom sur le disque que/same name on the disc as a/game.bin");
    expectRefused({"--disc=game.dsk", "--load=0", "b/GAME.BIN", "a/game.bin"}, 2, "(GAME.BIN)");
    // One file named twice is put, once.
    ASSERT_EQ(run({"--disc=game.dsk", "--put", "ONE.BIN", "./ONE.BIN"}).status, 0);
    ASSERT_EQ(run({"--disc=game.dsk", "--put", "ONE.BIN", "BIG.BIN"}).status, 0);
    const ScriptedRun cat = run({"--disc=game.dsk", "--cat"});
    EXPECT_NE(cat.out.find("BIG.BIN"), std::string::npos);
    EXPECT_NE(cat.out.find("ONE.BIN"), std::string::npos);
}

TEST_F(DiscScriptTest, AFullDirectoryIsRefusedWithTheImageUnchanged) {
    std::vector<std::string> arguments = {"--disc=game.dsk", "--put"};
    for (int index = 0; index < 64; ++index) {
        const std::string name = formatText("F%d.TXT", index);
        writeFile(dir_ / name, "x");
        arguments.push_back(name);
    }
    ASSERT_EQ(run(arguments).status, 0);
    writeFile(dir_ / "LAST.TXT", "x");
    expectRefused({"--disc=game.dsk", "--put", "LAST.TXT"}, 4, "répertoire plein/directory full");
}

TEST_F(DiscScriptTest, NamesThatAreNoAmsdosNamesAreRefused) {
    writeFile(dir_ / "game.bin", "lower case becomes upper case");
    writeFile(dir_ / "TOOLONGNAME.BIN", "x");
    writeFile(dir_ / "GAME.BASIC", "x");
    writeFile(dir_ / "A;B.BIN", "x");
    writeFile(dir_ / "A B.BIN", "x");
    ASSERT_EQ(run({"--disc=game.dsk", "--put", "game.bin"}).status, 0);
    ASSERT_EQ(run({"--disc=game.dsk", "--put", "--as=A/B.BIN", "game.bin"}).status, 0);
    struct NameCase {
        std::vector<std::string> arguments;
        std::string named;
    };
    const std::vector<NameCase> cases = {
        {{"--disc=game.dsk", "--put", "TOOLONGNAME.BIN"}, "TOOLONGNAME.BIN"},
        {{"--disc=game.dsk", "--put", "GAME.BASIC"}, "GAME.BASIC"},
        {{"--disc=game.dsk", "--put", "A;B.BIN"}, "A;B.BIN"},
        {{"--disc=game.dsk", "--put", "A B.BIN"}, "A B.BIN"},
        {{"--disc=game.dsk", "--put", "--as=NEW:NAME", "game.bin"}, "NEW:NAME"},
        {{"--disc=game.dsk", "--put", "--as=", "game.bin"}, "--as"},
        {{"--disc=game.dsk", "--put", "--user=10", "game.bin"}, "--user=10"},
        {{"--disc=game.dsk", "--get", "NINECHARS.BIN"}, "NINECHARS.BIN"},
        // A slash is a CPC name's letter, but it would name a folder here.
        {{"--disc=game.dsk", "--get", "A/B.BIN"}, "A/B.BIN"},
    };
    for (const NameCase& name : cases) {
        SCOPED_TRACE(name.named);
        expectRefused(name.arguments, 2, name.named);
    }
    ASSERT_EQ(run({"--disc=game.dsk", "--put", "--as=other.b", "game.bin"}).status, 0);
    ASSERT_EQ(run({"--disc=game.dsk", "--get", "A/B.BIN", "ab.bin"}).status, 0);
    EXPECT_FALSE(fs::exists(dir_ / "A"));
    const ScriptedRun cat = run({"--disc=game.dsk", "--cat"});
    EXPECT_NE(cat.out.find("   0  GAME.BIN"), std::string::npos) << cat.out;
    EXPECT_NE(cat.out.find("   0  OTHER.B "), std::string::npos) << cat.out;
}

TEST_F(DiscScriptTest, ReadOnlyFilesAreKeptUnlessForced) {
    writeFile(dir_ / "GAME.BIN", "first");
    ASSERT_EQ(run({"--disc=game.dsk", "--put", "GAME.BIN"}).status, 0);
    // Set the read-only bit of the file's entry, as a CPC's |ACCESS or a CP/M
    // tool would: bit 7 of the extension's first byte.
    std::string image = readFile(dir_ / "game.dsk");
    const std::size_t entry = image.find(std::string("\0GAME    BIN", 12));
    ASSERT_NE(entry, std::string::npos);
    image[entry + 9] = static_cast<char>(image[entry + 9] | 0x80);
    writeFile(dir_ / "game.dsk", image);
    const ScriptedRun cat = run({"--disc=game.dsk", "--cat"});
    EXPECT_NE(cat.out.find("GAME.BIN               1K  R-"), std::string::npos) << cat.out;

    writeFile(dir_ / "GAME.BIN", "second");
    expectRefused({"--disc=game.dsk", "--put", "GAME.BIN"}, 1, "GAME.BIN");
    expectRefused({"--disc=game.dsk", "--erase", "GAME.BIN"}, 1, "GAME.BIN");
    ASSERT_EQ(run({"--disc=game.dsk", "--put", "--force", "GAME.BIN"}).status, 0);
    ASSERT_EQ(run({"--disc=game.dsk", "--get", "GAME.BIN", "back"}).status, 0);
    EXPECT_EQ(readFile(dir_ / "back"), "second" + std::string(122, '\x1a'));
}

TEST_F(DiscScriptTest, FormatRefusesAnExistingFileUnlessForced) {
    writeFile(dir_ / "game.dsk", "precious");
    expectRefused({"--disc=game.dsk", "--format"}, 1, "game.dsk");
    ASSERT_EQ(run({"--disc=game.dsk", "--format=system", "--force"}).status, 0);
    // Without boot code to write, the reserved tracks of a new System disc hold nothing.
    EXPECT_EQ(run({"--disc=game.dsk", "--cat"}).out, "169K libres/free, format Vendor\n");
    expectRefused({"--disc=game.dsk", "--format=pcw", "--force"}, 2, "--format=pcw");
}

TEST_F(DiscScriptTest, DamagedImagesAreRefusedForWritingAndReadWhereTheyCanBe) {
    writeFile(dir_ / "GAME.BIN", patternBytes(3000));
    ASSERT_EQ(run({"--disc=good.dsk", "--load=4000", "GAME.BIN"}).status, 0);
    const std::string good = readFile(dir_ / "good.dsk");
    const std::size_t entry = good.find(std::string("\0GAME    BIN", 12));
    ASSERT_NE(entry, std::string::npos);
    auto withByte = [&](std::size_t offset, char value) {
        std::string image = good;
        image[offset] = value;
        return image;
    };
    struct DamageCase {
        std::string what;
        std::string image;
        bool listed;  // --cat still lists the files
    };
    const std::vector<DamageCase> cases = {
        {"an empty file", "", false},
        {"a wrong signature", "NOT A DISC" + good.substr(10), false},
        {"no track", withByte(0x30, 0), false},
        {"cut short", good.substr(0, good.size() / 2), true},
        {"a block past the end", withByte(entry + 16, static_cast<char>(200)), true},
        {"a block used twice", withByte(entry + 17, good[entry + 16]), true},
        {"a record count above 128", withByte(entry + 15, static_cast<char>(129)), true},
    };
    for (const DamageCase& damage : cases) {
        SCOPED_TRACE(damage.what);
        writeFile(dir_ / "game.dsk", damage.image);
        // An empty image is a new one to a writer (ImageSharing.AnEmptyImageIsANewOne).
        if (!damage.image.empty())
            expectRefused({"--disc=game.dsk", "--put", "GAME.BIN"}, 5, "game.dsk");
        const ScriptedRun cat = run({"--disc=game.dsk", "--cat"});
        EXPECT_EQ(cat.status, 5);
        EXPECT_NE(cat.err.find("game.dsk"), std::string::npos);
        EXPECT_EQ(cat.out.find("GAME.BIN") != std::string::npos, damage.listed) << cat.out;
        EXPECT_TRUE(readFile(dir_ / "game.dsk") == damage.image);
    }
}

// Users 16 to 31 are other systems' files: not listed, but their blocks are in use.
// Entries of 32 and above hold none.
TEST_F(DiscScriptTest, EntriesOfOtherSystemsKeepTheirBlocks) {
    const std::string other = patternBytes(3000);
    struct UserCase {
        int user;
        const char* free;  // what --cat says is free
    };
    for (const UserCase c : {UserCase{16, "175K libres/free, format Data"},
                             UserCase{23, "175K libres/free, format Data"},
                             UserCase{31, "175K libres/free, format Data"},
                             UserCase{32, "178K libres/free, format Data"}}) {
        SCOPED_TRACE(c.user);
        if (!toolImage("tool.dsk", {{"OTHER.DAT", other}})) {
            GTEST_SKIP() << "cpmtools/libdsk not installed";
        }
        std::string image = readFile(dir_ / "tool.dsk");
        const std::vector<std::size_t> entries = entriesNamed(image, "OTHER   DAT");
        ASSERT_EQ(entries.size(), 1u);
        image[entries[0]] = static_cast<char>(c.user);
        writeFile(dir_ / "tool.dsk", image);

        const ScriptedRun cat = run({"--disc=tool.dsk", "--cat"});
        EXPECT_EQ(cat.status, 0) << cat.err;
        EXPECT_EQ(cat.out, std::string(c.free) + "\n");  // OTHER.DAT is no file of ours
        if (c.user > 31) continue;

        writeFile(dir_ / "NEW.BIN", patternBytes(5000));
        const ScriptedRun put = run({"--disc=tool.dsk", "--put", "NEW.BIN"});
        ASSERT_EQ(put.status, 0) << put.err;
        EXPECT_NE(run({"--disc=tool.dsk", "--cat"}).out.find("170K libres/free"),
                  std::string::npos);
        // Given back to user 0, the other system's file is whole, beside the new one.
        std::string after = readFile(dir_ / "tool.dsk");
        EXPECT_EQ(after[entries[0]], static_cast<char>(c.user));
        after[entries[0]] = 0;
        writeFile(dir_ / "tool.dsk", after);
        std::string output;
        ASSERT_EQ(runTool(dir_, "cpmcp -f cpcdata tool.dsk 0:OTHER.DAT other.out", output), 0)
            << output;
        EXPECT_EQ(readFile(dir_ / "other.out").substr(0, other.size()), other);
        ASSERT_EQ(runTool(dir_, "cpmcp -f cpcdata tool.dsk 0:NEW.BIN new.out", output), 0)
            << output;
        EXPECT_EQ(readFile(dir_ / "new.out").substr(0, 5000), patternBytes(5000));
        EXPECT_EQ(run({"--disc=tool.dsk", "--cat"}).status, 0);  // no block is claimed twice
    }
}

// --get and --info read no file whose own entries are damaged, and still take a
// sound file from a disc damaged elsewhere.
TEST_F(DiscScriptTest, AFileWhoseOwnExtentsAreDamagedIsRefused) {
    const std::string big = cpcFileOf("BIG.BIN", patternBytes(40000));  // extents 0, 1 and 2
    const std::string small = cpcFileOf("SMALL.BIN", patternBytes(900));
    const std::string fine = "10 PRINT \"FINE\"\r\n20 GOTO 10\r\n";
    if (!toolImage("tool.dsk", {{"BIG.BIN", big}, {"SMALL.BIN", small}, {"FINE.TXT", fine}})) {
        GTEST_SKIP() << "cpmtools/libdsk not installed";
    }
    const std::string sound = readFile(dir_ / "tool.dsk");
    const std::vector<std::size_t> extents = entriesNamed(sound, "BIG     BIN");
    ASSERT_EQ(extents.size(), 3u);
    const std::size_t smallEntry = entriesNamed(sound, "SMALL   BIN").at(0);
    ASSERT_EQ(run({"--disc=tool.dsk", "--get", "FINE.TXT", "fine.out"}).status, 0);
    const std::string fineBytes = readFile(dir_ / "fine.out");
    fs::remove(dir_ / "fine.out");

    struct DamageCase {
        const char* what;
        std::string image;
        std::string named;  // in the one line of the refusal
        bool smallDamaged;  // SMALL.BIN is refused too
    };
    const std::vector<DamageCase> cases = {
        {"an extent missing in the middle", overwritten(sound, extents[1], "\xE5"),
         "BIG.BIN (user 0) : extent 1 absent/extent 1 missing", false},
        {"an extent present twice", overwritten(sound, extents[2], sound.substr(extents[1], 32)),
         "BIG.BIN (user 0) : extent 1 en double/extent 1 twice", false},
        {"no extent 0", overwritten(sound, extents[0], "\xE5"),
         "BIG.BIN (user 0) : extent 0 absent/extent 0 missing", false},
        {"a record count above 128", overwritten(sound, extents[0] + 15, "\x81"),
         "BIG.BIN (user 0) : extent 0 : RC 129 > 128/extent 0: RC 129 > 128", false},
        {"a block shared with another file",
         overwritten(sound, extents[2] + 16, sound.substr(smallEntry + 16, 1)),
         "utilisé deux fois, aussi par BIG.BIN/", true},
        {"a block past the end", overwritten(sound, extents[2] + 17, "\xC8"),
         "BIG.BIN (user 0) : bloc 200 hors du disque/block 200 past the end of the disc", false},
    };
    for (const DamageCase& damage : cases) {
        SCOPED_TRACE(damage.what);
        writeFile(dir_ / "tool.dsk", damage.image);
        std::vector<std::string> refused = {"BIG.BIN"};
        if (damage.smallDamaged) refused.push_back("SMALL.BIN");
        for (const std::string& name : refused) {
            expectRefused({"--disc=tool.dsk", "--get", name, "file.out"}, 5, damage.named,
                          "tool.dsk");
            EXPECT_FALSE(fs::exists(dir_ / "file.out"));
            expectRefused({"--disc=tool.dsk", "--info", name}, 5, damage.named, "tool.dsk");
        }
        // A sound file is taken, the damage told in one line.
        const ScriptedRun get = run({"--disc=tool.dsk", "--get", "FINE.TXT", "fine.out"});
        EXPECT_EQ(get.status, 0) << get.err;
        EXPECT_EQ(readFile(dir_ / "fine.out"), fineBytes);
        EXPECT_TRUE(get.err.starts_with("gorbel: tool.dsk : disque abîmé/damaged disc : "))
            << get.err;
        EXPECT_EQ(get.err.find('\n'), get.err.size() - 1) << get.err;
        fs::remove(dir_ / "fine.out");
        if (!damage.smallDamaged) {
            ASSERT_EQ(run({"--disc=tool.dsk", "--get", "SMALL.BIN", "small.out"}).status, 0);
            EXPECT_EQ(readFile(dir_ / "small.out"), small);
        }
        EXPECT_EQ(readFile(dir_ / "tool.dsk"), damage.image);
    }
}

// Names that other tools store (lower case, a space, a control byte) are listed in
// a form that --get, --info and --erase take back.
TEST_F(DiscScriptTest, NamesAsStoredAreListedAndReached) {
    struct NameCase {
        std::string written;  // the name cpmcp gives it
        std::string stored;   // the 8 + 3 bytes the test then writes in its entry
        std::string shown;    // as --cat lists it
    };
    const std::vector<NameCase> cases = {
        {"UPPER.BIN", "UPPER   BIN", "UPPER.BIN"},
        {"LOWER.BIN", "upper   bin", "upper.bin"},  // beside UPPER.BIN
        {"LOW.BIN", "low     bin", "low.bin"},
        {"MYXGAME.BIN", "MY GAME BIN", "MY\\x20GAME.BIN"},
        {"CTLX.BIN", "CT\x07X    BIN", "CT\\x07X.BIN"},
        {"BACK.BIN", "BA\\CK   BIN", "BA\\\\CK.BIN"},
    };
    std::vector<std::pair<std::string, std::string>> files;
    for (std::size_t index = 0; index < cases.size(); ++index) {
        files.push_back({cases[index].written,
                         cpcFileOf(cases[index].written, patternBytes(100 + 50 * index))});
    }
    if (!toolImage("tool.dsk", files)) GTEST_SKIP() << "cpmtools/libdsk not installed";
    std::string image = readFile(dir_ / "tool.dsk");
    for (const NameCase& name : cases) {
        std::string written = name.written;
        written.erase(written.find('.'));
        written.resize(8, ' ');
        const std::vector<std::size_t> entries = entriesNamed(image, written + "BIN");
        ASSERT_EQ(entries.size(), 1u) << name.written;
        image = overwritten(image, entries[0] + 1, name.stored);
    }
    writeFile(dir_ / "tool.dsk", image);

    const ScriptedRun cat = run({"--disc=tool.dsk", "--cat"});
    EXPECT_EQ(cat.status, 0) << cat.err;
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const NameCase& name = cases[index];
        SCOPED_TRACE(name.shown);
        EXPECT_NE(cat.out.find("   0  " + name.shown + " "), std::string::npos) << cat.out;
        const ScriptedRun get = run({"--disc=tool.dsk", "--get", name.shown, "file.out"});
        EXPECT_EQ(get.status, 0) << get.err;
        EXPECT_EQ(readFile(dir_ / "file.out"), files[index].second);
        const ScriptedRun info = run({"--disc=tool.dsk", "--info", name.shown});
        EXPECT_EQ(info.status, 0) << info.err;
        EXPECT_EQ(info.out, scriptedFieldLines(headerOf(files[index].second)));
    }
    for (const NameCase& name : cases) {
        SCOPED_TRACE(name.shown);
        const ScriptedRun erase = run({"--disc=tool.dsk", "--erase", name.shown});
        EXPECT_EQ(erase.status, 0) << erase.err;
        EXPECT_EQ(run({"--disc=tool.dsk", "--cat"}).out.find(" " + name.shown + " "),
                  std::string::npos);
    }
    EXPECT_EQ(run({"--disc=tool.dsk", "--cat"}).out, "178K libres/free, format Data\n");
    std::string listing;
    ASSERT_EQ(runTool(dir_, "cpmls -f cpcdata tool.dsk", listing), 0) << listing;
    EXPECT_EQ(listing, "");
}

TEST_F(DiscScriptTest, ANameNotOnTheDiscIsToldOneWay) {
    writeFile(dir_ / "GAME.BIN", "x");
    ASSERT_EQ(run({"--disc=game.dsk", "--put", "GAME.BIN"}).status, 0);
    const std::string told = "game.dsk : missing.bin : pas sur le disque/not on the disc (user 0)";
    for (const char* job : {"--get", "--info", "--erase"}) {
        SCOPED_TRACE(job);
        expectRefused({"--disc=game.dsk", job, "missing.bin"}, 6, told);
    }
    // The second name of one --erase is looked up after the first is gone.
    expectRefused({"--disc=game.dsk", "--erase", "GAME.BIN", "game.bin"}, 6,
                  "game.dsk : game.bin : pas sur le disque/not on the disc (user 0)");
}

// --cat and --info take a header by one rule, show a file's true length and write
// hexadecimal in upper case.
TEST_F(DiscScriptTest, CatAndInfoAgreeOnAHeaderAndItsLength) {
    writeFile(dir_ / "FULL.BIN", patternBytes(65536));
    ASSERT_EQ(run({"--disc=game.dsk", "--load=0", "FULL.BIN"}).status, 0);
    writeFile(dir_ / "HIGH.BIN", patternBytes(100));
    ASSERT_EQ(run({"--disc=game.dsk", "--load=C000", "--exec=C0DE", "HIGH.BIN"}).status, 0);
    // A header whose checksum holds, with a control byte in its name.
    writeFile(dir_ / "ODD.CPC", builtHeader(0, 2, 0xC000, 0xC000,
                                            "O\x07"
                                            "D.BIN",
                                            16) +
                                    std::string(16, 'x'));
    ASSERT_EQ(run({"--disc=game.dsk", "--put", "ODD.CPC"}).status, 0);

    const ScriptedRun cat = run({"--disc=game.dsk", "--cat"});
    EXPECT_NE(cat.out.find("   0  FULL.BIN              65K  --             &0          &0    "
                           "        65536  Binaire/Binary\n"),
              std::string::npos)
        << cat.out;
    EXPECT_NE(cat.out.find("   0  HIGH.BIN               1K  --          &C000       &C0DE"),
              std::string::npos)
        << cat.out;
    EXPECT_NE(cat.out.find("   0  ODD.CPC                1K  --          &C000       &C000    "
                           "           16  Binaire/Binary\n"),
              std::string::npos)
        << cat.out;

    const ScriptedRun full = run({"--disc=game.dsk", "--info", "FULL.BIN"});
    EXPECT_EQ(full.status, 0) << full.err;
    EXPECT_NE(full.out.find("Taille : &10000 (65536) octets\n"), std::string::npos) << full.out;
    const ScriptedRun odd = run({"--disc=game.dsk", "--info", "ODD.CPC"});
    EXPECT_EQ(odd.status, 0) << odd.err;
    EXPECT_NE(odd.out.find("Taille : &10 (16) octets\n"), std::string::npos) << odd.out;
    EXPECT_EQ(odd.err,
              "gorbel: game.dsk : ODD.CPC : attention, caractère de contrôle dans le nom/warning: "
              "control character "
              "in the name\n");

    // A PC file of 65536 bytes alike.
    ASSERT_EQ(run({"--load=0", "FULL.BIN", "FULL.CPC"}).status, 0);
    const ScriptedRun pc = run({"--info", "FULL.CPC"});
    EXPECT_EQ(pc.status, 0) << pc.err;
    EXPECT_NE(pc.out.find("Taille : &10000 (65536) octets\n"), std::string::npos) << pc.out;
}

TEST_F(DiscScriptTest, UsageOfTheDiscOptions) {
    writeFile(dir_ / "GAME.BIN", "x");
    struct UsageCase {
        std::vector<std::string> arguments;
        std::string message;
    };
    const std::vector<UsageCase> cases = {
        {{"--put", "GAME.BIN"}, "--put : seulement avec/only with --disc ou/or --tape\n"},
        {{"--load=4000", "--as=X.BIN", "GAME.BIN"},
         "--as : seulement avec/only with --disc ou/or --tape\n"},
        {{"--disc=game.dsk", "GAME.BIN"},
         "il manque/missing : --load, --put, --cat, --get, --info, --erase, --format, --tokenise "
         "ou/or --list (gorbel --help)\n"},
        {{"--disc=game.dsk", "--put", "--cat"},
         "--put, --cat : une seule à la fois/only one at a time\n"},
        // On a disc, --strip is a way of --get.
        {{"--disc=game.dsk", "--strip", "GAME.BIN"},
         "il manque/missing : --load, --put, --cat, --get, --info, --erase, --format, --tokenise "
         "ou/or --list (gorbel --help)\n"},
        {{"--disc=game.dsk", "--put", "--strip", "GAME.BIN"},
         "--strip : pas avec/not with --put\n"},
        {{"--disc=game.dsk", "--cat=csv"}, "--cat=csv : tsv ou/or rien/nothing\n"},
        {{"--disc=game.dsk", "--cat", "--to=out"}, "--to : pas avec/not with --cat\n"},
        {{"--disc=game.dsk", "--get", "--read-only", "GAME.BIN"},
         "--read-only : pas avec/not with --get\n"},
        {{"--load=4000", "--system", "GAME.BIN"}, "--system : seulement avec/only with --disc\n"},
        {{"--cat=tsv"}, "--cat : seulement avec/only with --disc ou/or --tape\n"},
        {{"--disc=game.dsk", "--cat", "GAME.BIN"},
         "GAME.BIN : nom de fichier en trop/one file name too many : --cat n'en prend "
         "aucun/--cat takes none (les options vont avant --/options go before --)\n"},
        {{"--disc=game.dsk", "--cat", "--user=1"}, "--user : pas avec/not with --cat\n"},
        {{"--disc=game.dsk", "--put", "--as=A.BIN", "GAME.BIN", "NOTES.TXT"},
         "--as : un seul fichier à la fois/one file at a time (--put --as=NOM/NAME GAME.BIN "
         "--put ...)\n"},
        {{"--disc=game.dsk", "--put"},
         "--put : il manque le nom du fichier/the file name is missing (gorbel --help)\n"},
        {{"--disc"}, "--disc : valeur manquante/value missing\n"},
    };
    for (const UsageCase& usage : cases) {
        SCOPED_TRACE(usage.message);
        const ScriptedRun refused = run(usage.arguments);
        EXPECT_EQ(refused.status, 2);
        EXPECT_EQ(refused.err, "gorbel: " + usage.message);
        EXPECT_FALSE(fs::exists(dir_ / "game.dsk"));
    }
}

}  // namespace
