// Tapes from the command line, run as a Makefile would: what --load and --put give
// each block header (the options, a file's AMSDOS header, the names), appending in
// order with the earlier bytes untouched, --cat and --get reading back what was
// written and what the tests' own encoder wrote, damaged tapes refused with nothing
// written, two appends at once, and the tapes and sounds that gorbel writes read by
// independent examiners (tzxlist, tape2wav) and decoded the firmware's way.
//
// The records themselves (segments, CRCs, the cutting into blocks) are the tape
// module's, checked by its own tests; here each check is of what the command line
// adds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/fault_text.hpp"
#include "console/text_format.hpp"
#include "cpc_bytes.hpp"
#include "disc_tools.hpp"
#include "firmware_loader.hpp"
#include "folder_snapshot.hpp"
#include "pty_session.hpp"
#include "tape/cpc_tape.hpp"
#include "tape_fixtures.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

// Both conversions carry the length with them, so zero bytes inside a file survive. Comparisons
// are made as strings because gtest prints a string mismatch more readably than a list of numbers.
std::string textOf(const TapeBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
TapeBytes bytesOf(const std::string& text) { return TapeBytes(text.begin(), text.end()); }

// The sample comes from the source tree, not from the test's folder. Other tests count on its 25
// bytes: the listing lines for HELLO give 25 as its length.
std::string sampleBytes() { return readFile(fs::path(GORBEL_SOURCE_DIR) / "samples/HELLO.BIN"); }

// The files that `wav` holds, as the firmware loads them from its samples.
std::vector<TapeEntry> filesOfWav(const TapeBytes& wav) { return firmwareFiles(wavPulses(wav)); }

// Each test drives the real program in a folder of its own. Paths on the command line are
// relative, such as --tape=game.cdt, and the tests reach the same files through dir_. expectDone
// and expectRefused judge a whole call; tsvLines and stripped read a tape back through the program
// itself, so they also check --cat and --get as they go.
class TapeScriptTest : public ::testing::Test {
  protected:
    ScriptedRun run(const std::vector<std::string>& arguments) {
        return runScripted(dir_.path(), arguments);
    }

    // Runs a call that must succeed, saying nothing on standard output.
    void expectDone(const std::vector<std::string>& arguments) {
        // Standard output must stay empty, so that only --cat puts text there. Standard error is
        // not checked here: it is printed if the status is wrong, and a test that expects a
        // warning has to use run instead.
        const ScriptedRun done = run(arguments);
        EXPECT_EQ(done.status, 0) << done.err;
        EXPECT_EQ(done.out, "");
    }

    // Runs a refused call: its status, one message line naming `named`, nothing on
    // standard output, and the folder as it was.
    void expectRefused(const std::vector<std::string>& arguments, int status,
                       const std::string& named) {
        // The snapshot has to come before the call. Comparing it afterwards catches a changed
        // tape, a half-written output file and a temporary file left behind, so callers need no
        // check of their own that nothing was written.
        const Snapshot before = snapshot(dir_.path());
        const ScriptedRun refused = run(arguments);
        EXPECT_EQ(refused.status, status) << refused.err;
        EXPECT_NE(refused.err.find(named), std::string::npos) << refused.err;
        // Counting newlines holds the message to one line: a second line, or a last line without
        // its newline, fails. Texts in two languages therefore have to share that line.
        EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(snapshot(dir_.path()), before);
    }

    // The lines of --cat=tsv of `tape` after its headings, its closing line apart.
    std::vector<std::string> tsvLines(const std::string& tape, int status = 0) {
        const ScriptedRun cat = run({"--tape=" + tape, "--cat=tsv"});
        EXPECT_EQ(cat.status, status) << cat.err;
        std::vector<std::string> lines;
        // With no newline at all, find gives npos and adding 1 wraps to 0. The heading is then
        // compared with an empty string and fails, and the loop below finds no line, so empty
        // output is reported without reading out of range.
        std::size_t at = cat.out.find('\n') + 1;
        EXPECT_EQ(cat.out.substr(0, at), "name\tblocks\tload\texec\tlength\tbaud\tcrc\ttype\n");
        // Each turn takes the text between two newlines and moves `at` just past the second. Text
        // after the last newline is never returned, so an unfinished line shows up as a missing
        // one.
        for (std::size_t end; (end = cat.out.find('\n', at)) != std::string::npos; at = end + 1) {
            const std::string line = cat.out.substr(at, end - at);
            // The closing line is known by its "# " start. No file's line is lost this way,
            // because a name that begins with '#' is listed as \x23.
            if (!line.starts_with("# ")) lines.push_back(line);
        }
        return lines;
    }

    // Gives the bytes of one file on the tape without an AMSDOS header, which is what the tests
    // compare with the source bytes. It fails the test if --get fails, so it suits only files that
    // can be read whole.
    std::string stripped(const std::string& tape, const std::string& name) {
        const ScriptedRun get = run({"--tape=" + tape, "--get", "--strip", name, "stripped.out"});
        EXPECT_EQ(get.status, 0) << get.err;
        const std::string bytes = readFile(dir_ / "stripped.out");
        // The output goes away at once, so that each call starts without an older result that
        // could pass for its own, and so that later snapshots and disc or folder checks do not
        // meet a stray file.
        fs::remove(dir_ / "stripped.out");
        return bytes;
    }

    // gtest builds a new fixture object for each test, so each one starts in a folder with no
    // tape, and a name such as game.cdt can be used again without one test seeing another's.
    TempDir dir_;
};

struct LoadRow {
    std::string what;
    std::string file;
    std::string name;  // on the tape: the file's, upper-cased, as on a disc
    std::string bytes;
    std::vector<std::string> options;
    // A row without --type expects 2, and the rows that give the option expect its value.
    std::uint8_t type;
    std::uint16_t load;
    // Equal to `load` in the rows that have no --exec: the execution address falls back to the
    // load address. The BASIC row gives --exec=0, which shows that an explicit zero is kept and
    // not taken for an absent option.
    std::uint16_t exec;
    unsigned baud;
    std::string headerName;  // of the AMSDOS header that --get gives it
    std::string discName;    // that --get writes it under by default
};

std::vector<LoadRow> loadRows() {
    return {
        {"the sample",
         "HELLO.BIN",
         "HELLO.BIN",
         sampleBytes(),
         {"--load=4000"},
         2,
         0x4000,
         0x4000,
         2000,
         "HELLO   .BIN",
         "HELLO.BIN"},
        {"BASIC",
         "prog.bas",
         "PROG.BAS",
         patternBytes(40),
         {"--load=170", "--exec=0", "--type=0"},
         0,
         0x170,
         0,
         2000,
         "PROG    .BAS",
         "PROG.BAS"},
        // Type 1, BASIC still: the protection bit leaves the contents as they are.
        {"a protected BASIC program",
         "secret.bas",
         "SECRET.BAS",
         patternBytes(300),
         {"--load=170", "--exec=0", "--type=1"},
         1,
         0x170,
         0,
         2000,
         "SECRET  .BAS",
         "SECRET.BAS"},
        {"1 byte",
         "one.bin",
         "ONE.BIN",
         patternBytes(1),
         {"--load=&C000", "--speed=1000"},
         2,
         0xC000,
         0xC000,
         1000,
         "ONE     .BIN",
         "ONE.BIN"},
        {"2048 bytes",
         "full.bin",
         "FULL.BIN",
         patternBytes(2048),
         {"--load=0x8000", "--exec=8100", "--speed=2000"},
         2,
         0x8000,
         0x8100,
         2000,
         "FULL    .BIN",
         "FULL.BIN"},
        {"2049 bytes, protected",
         "over.bin",
         "OVER.BIN",
         patternBytes(2049),
         {"--load=#4000", "--type=3"},
         3,
         0x4000,
         0x4000,
         2000,
         "OVER    .BIN",
         "OVER.BIN"},
        {"5000 bytes past &FFFF",
         "long.bin",
         "LONG.BIN",
         patternBytes(5000),
         {"--load=F000", "--speed", "1000"},
         2,
         0xF000,
         0xF000,
         1000,
         "LONG    .BIN",
         "LONG.BIN"},
    };
}

}  // namespace

TEST_F(TapeScriptTest, LoadGivesEachBlockTheOptionsFieldsAndGetGivesTheFileBack) {
    const std::vector<LoadRow> rows = loadRows();
    for (std::size_t row = 0; row < rows.size(); ++row) {
        const LoadRow& file = rows[row];
        SCOPED_TRACE(file.what);
        // A tape for each row, t0.cdt, t1.cdt and so on, keeps the rows apart: the block count and
        // the single listing line checked below would not hold on a tape that already had a file.
        const std::string tape = formatText("t%zu.cdt", row);
        writeFile(dir_ / file.file, file.bytes);
        std::vector<std::string> arguments = {"--tape=" + tape};
        arguments.insert(arguments.end(), file.options.begin(), file.options.end());
        arguments.push_back(file.file);
        const ScriptedRun load = run(arguments);
        ASSERT_EQ(load.status, 0) << load.err;
        EXPECT_EQ(load.out, "");
        // Past &FFFF the file is written, with the warning of --load.
        EXPECT_EQ(load.err.find("passe &FFFF") != std::string::npos, file.load == 0xF000)
            << load.err;

        const std::vector<TurboBlock> blocks = turboBlocks(readBytes(dir_ / tape));
        // Rounds up to whole blocks of 2048, with at least one, since an empty file still has a
        // header and a data record. So 0 and 2048 bytes give 1 block, 2049 gives (2049 + 2047) /
        // 2048 = 2, and 5000 gives 3.
        const std::size_t count = std::max<std::size_t>(1, (file.bytes.size() + 2047) / 2048);
        // Each block of a file is two turbo blocks, header record then data record. This has to be
        // an ASSERT, because the loop indexes up to 2 * count - 1.
        ASSERT_EQ(blocks.size(), 2 * count);
        for (std::size_t i = 0; i < count; ++i) {
            SCOPED_TRACE("block " + std::to_string(i + 1));
            // substr shortens the last piece by itself: 5000 bytes are cut into 2048, 2048 and
            // 904. For an empty file it starts at 0, equal to the size, which is allowed and gives
            // an empty string.
            const std::string data = file.bytes.substr(i * 2048, 2048);
            // The data length is that of this block, while the logical length is that of the whole
            // file and is repeated in each header. The load address advances by 2048 a block and
            // wraps at 16 bits: in the row at F000 the third block gets F000 + 1000 = 10000 in
            // hexadecimal, stored as 0000.
            const ReferenceHeader header{file.name,
                                         static_cast<std::uint8_t>(i + 1),
                                         i + 1 == count,
                                         file.type,
                                         static_cast<std::uint16_t>(data.size()),
                                         static_cast<std::uint16_t>(file.load + 2048 * i),
                                         i == 0,
                                         static_cast<std::uint16_t>(file.bytes.size()),
                                         file.exec};
            EXPECT_EQ(blocks[2 * i].data, referenceRecord(0x2C, referenceHeader(header)));
            EXPECT_EQ(blocks[2 * i + 1].data, referenceRecord(0x16, bytesOf(data)));
            // The header record and the data record must both have the speed asked for. A bit is
            // two equal pulses, so at 3.5 MHz the pulses 583 and 1167 average 1166 and 2334 ticks
            // a bit, that is 1750, or 2000 baud. With 1167 and 2333 the average is 3500, or 1000
            // baud.
            for (const TurboBlock& record : {blocks[2 * i], blocks[2 * i + 1]}) {
                EXPECT_EQ(record.zero, file.baud == 2000 ? 583 : 1167);
                EXPECT_EQ(record.one, file.baud == 2000 ? 1167 : 2333);
            }
        }

        EXPECT_EQ(tsvLines(tape),
                  std::vector<std::string>{
                      formatText("%s\t%zu\t%04X\t%04X\t%zu\t%u\tok\t%u", file.name.c_str(), count,
                                 file.load, file.exec, file.bytes.size(), file.baud, file.type)});
        // Any case finds the name; by default the file is written under it.
        std::string lower = file.name;
        // The names of the rows are plain ASCII, so no character is negative when it reaches
        // tolower, which would be undefined.
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        expectDone({"--tape=" + tape, "--get", lower});
        // Without --strip the file comes with an AMSDOS header rebuilt from the block headers. Its
        // length is that of the whole file, so a file of several blocks still has one header in
        // front and none between its blocks.
        EXPECT_EQ(readFile(dir_ / file.discName),
                  builtHeader(0, file.type, file.load, file.exec, file.headerName,
                              static_cast<std::int32_t>(file.bytes.size())) +
                      file.bytes);
        EXPECT_EQ(stripped(tape, file.name), file.bytes);
    }
}

TEST_F(TapeScriptTest, PutTakesTheFieldsOfAnAmsdosHeaderAndLeavesTheHeaderOff) {
    const std::string program = patternBytes(300);
    // A file as a disc gives it: its header, its bytes, then padding to its last record.
    writeFile(dir_ / "PROG.BAS",
              builtHeader(0, 1, 0x170, 0x0, "PROG.BAS", 300) + program + std::string(84, '\x1a'));
    const std::string text = "10 PRINT \"HELLO\"\r\n20 GOTO 10\r\n";
    writeFile(dir_ / "listing.txt", text);
    writeFile(dir_ / "HELLO.BIN", cpcFileOf("HELLO.BIN", sampleBytes()));
    expectDone({"--tape=game.cdt", "--put", "PROG.BAS", "listing.txt", "HELLO.BIN"});
    EXPECT_EQ(tsvLines("game.cdt"),
              (std::vector<std::string>{"PROG.BAS\t1\t0170\t0000\t300\t2000\tok\t1",
                                        "LISTING.TXT\t1\t0000\t0000\t30\t2000\tok\t22",
                                        "HELLO.BIN\t1\t4000\t4000\t25\t2000\tok\t2"}));
    EXPECT_EQ(stripped("game.cdt", "PROG.BAS"), program);
    EXPECT_EQ(stripped("game.cdt", "LISTING.TXT"), text);
    EXPECT_EQ(stripped("game.cdt", "HELLO.BIN"), sampleBytes());

    // A header that promises more than the file holds, within a tape's file or past
    // it, is refused as --strip refuses it.
    writeFile(dir_ / "CUT.BIN", builtHeader(0, 2, 0x4000, 0x4000, "CUT.BIN", 1000) + "short");
    writeFile(dir_ / "HUGE.BIN", builtHeader(0, 2, 0x4000, 0x4000, "HUGE.BIN", 65541) + "four");
    // No CPC loads a file of no bytes from a tape: the firmware takes a data record
    // of none for one of 256 segments.
    writeFile(dir_ / "EMPTY.BIN", "");
    writeFile(dir_ / "NOUGHT.BIN", builtHeader(0, 2, 0x4000, 0x4000, "NOUGHT.BIN", 0));
    const std::string cut = "plus court que son header ne le dit/shorter than its header says";
    const std::string empty = "empty file: a CPC cannot load it from a tape";
    const std::vector<std::tuple<std::vector<std::string>, int, std::string>> refusals = {
        {{"--put", "CUT.BIN"},
         3,
         "CUT.BIN : " + cut +
             " (5 octets au lieu de/bytes instead of "
             "1000)"},
        {{"--put", "HUGE.BIN"}, 3, "HUGE.BIN : " + cut},
        {{"--put", "listing.txt", "HUGE.BIN"}, 3, "HUGE.BIN : " + cut},
        {{"--put", "EMPTY.BIN"},
         3,
         "EMPTY.BIN : fichier vide, qu'un CPC ne peut charger d'une "
         "cassette/" +
             empty},
        {{"--load=4000", "EMPTY.BIN"}, 3, "EMPTY.BIN : fichier vide"},
        {{"--put", "NOUGHT.BIN"}, 3, "NOUGHT.BIN : fichier vide"},
        {{"--new", "--put", "listing.txt", "--load=4000", "EMPTY.BIN"},
         3,
         "EMPTY.BIN : fichier vide"},
        // On --load, a file that already has a header is refused unless --force.
        {{"--load=4000", "HELLO.BIN"}, 3, "HELLO.BIN : a déjà un header"},
    };
    for (const auto& [call, status, line] : refusals) {
        std::vector<std::string> arguments = {"--tape=game.cdt"};
        arguments.insert(arguments.end(), call.begin(), call.end());
        expectRefused(arguments, status, "gorbel: " + line);
    }
    // Each job tells the short file alike.
    expectRefused({"--strip", "HUGE.BIN", "huge.out"}, 3, "gorbel: HUGE.BIN : " + cut);
    // A disc takes an empty file, with a warning.
    const ScriptedRun disc = run({"--disc=game.dsk", "--put", "EMPTY.BIN"});
    EXPECT_EQ(disc.status, 0);
    EXPECT_EQ(disc.err, "gorbel: EMPTY.BIN : attention, fichier vide/warning: empty file\n");
}

TEST_F(TapeScriptTest, FilesAreAppendedInOrderAndEveryEarlierByteStays) {
    // A tape of the tests' own encoder, whose signal ends in a tone, not a pause.
    const TapeBytes first =
        CdtBuilder()
            .text("made elsewhere")
            .turbo(583, 1167, 4096, 20,
                   referenceRecord(
                       0x2C, referenceHeader({"FIRST", 1, true, 2, 3, 0x4000, true, 3, 0x4000})))
            .turbo(583, 1167, 4096, 0, referenceRecord(0x16, {1, 2, 3}))
            .tone(1167, 300)
            .bytes();
    writeBytes(dir_ / "game.cdt", first);
    EXPECT_EQ(stripped("game.cdt", "FIRST"), std::string("\1\2\3"));

    writeFile(dir_ / "a.bin", patternBytes(10));
    writeFile(dir_ / "b.bin", patternBytes(3000));
    writeFile(dir_ / "c.bin", patternBytes(20));
    expectDone({"--tape=game.cdt", "--load=4000", "a.bin", "b.bin"});
    const TapeBytes second = readBytes(dir_ / "game.cdt");
    ASSERT_GT(second.size(), first.size());
    EXPECT_EQ(TapeBytes(second.begin(), second.begin() + static_cast<std::ptrdiff_t>(first.size())),
              first);
    expectDone({"--tape=game.cdt", "--put", "--speed=1000", "c.bin"});
    const TapeBytes third = readBytes(dir_ / "game.cdt");
    EXPECT_EQ(TapeBytes(third.begin(), third.begin() + static_cast<std::ptrdiff_t>(second.size())),
              second);

    const std::vector<std::string> lines = tsvLines("game.cdt");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(lines[0].starts_with("FIRST\t1\t")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("A.BIN\t1\t4000\t4000\t10\t2000\tok")) << lines[1];
    EXPECT_TRUE(lines[2].starts_with("B.BIN\t2\t4000\t4000\t3000\t2000\tok")) << lines[2];
    EXPECT_TRUE(lines[3].starts_with("C.BIN\t1\t0000\t0000\t20\t1000\tok\t22")) << lines[3];
    EXPECT_EQ(stripped("game.cdt", "B.BIN"), patternBytes(3000));

    // The listing for people says the same, with how long the tape plays.
    const ScriptedRun cat = run({"--tape=game.cdt", "--cat"});
    EXPECT_EQ(cat.status, 0) << cat.err;
    EXPECT_NE(cat.out.find("Nom/Name          Blocs/Blocks  Charg./Load"), std::string::npos);
    EXPECT_NE(cat.out.find("B.BIN                        2        &4000       &4000             "
                           "3000        2000  oui/yes  &02 Binaire/Binary\n"),
              std::string::npos)
        << cat.out;
    EXPECT_NE(cat.out.find("C.BIN                        1           &0          &0             "
                           "  20        1000  oui/yes  &16 ASCII\n"),
              std::string::npos)
        << cat.out;
    EXPECT_NE(cat.out.find("\n4 fichiers/files, "), std::string::npos) << cat.out;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr long TAPE_MEMORY_LIMIT = 0;  // AddressSanitizer maps terabytes of shadow memory
#else
constexpr long TAPE_MEMORY_LIMIT = 64L << 20;
#endif

TEST_F(TapeScriptTest, ATapeIsReadInAFewMegabytesWhateverItsSignalHolds) {
    // A megabyte of data whose bit changes at each bit: held as a list of runs, its
    // signal took 190 MB; made as it is read, a few.
    writeBytes(dir_ / "game.cdt",
               CdtBuilder().turbo(583, 1167, 4096, 1000, TapeBytes(1 << 20, 0x55)).bytes());
    writeFile(dir_ / "a.bin", patternBytes(10));
    StartOptions limited;
    limited.memoryLimit = TAPE_MEMORY_LIMIT;
    const auto wait = std::chrono::seconds(60);
    const ScriptedRun load =
        runScripted(dir_.path(), {"--tape=game.cdt", "--load=4000", "a.bin"}, limited, wait);
    EXPECT_EQ(load.status, 0) << load.err;
    const ScriptedRun cat =
        runScripted(dir_.path(), {"--tape=game.cdt", "--cat=tsv"}, limited, wait);
    EXPECT_EQ(cat.status, 0) << cat.err;
    EXPECT_NE(cat.out.find("\nA.BIN\t1\t4000\t4000\t10\t2000\tok\t2\n"), std::string::npos)
        << cat.out;
}

TEST_F(TapeScriptTest, ATapeWithCustomInformationIsReadByEveryJob) {
    // Block 0x35: 16 characters of identification, a 4-byte length at 0x10, then that
    // many bytes. Read as 14 and 10, every job said the tape was cut short.
    TapeBytes tape = CdtBuilder()
                         .raw({0x35, 'P', 'O', 'K', 'E', 'S', ' ', ' ', ' ', ' ', ' ', ' ',
                               ' ',  ' ', ' ', ' ', ' ', 3,   0,   0,   0,   1,   2,   3})
                         .bytes();
    writeBytes(dir_ / "custom.cdt", tape);
    writeFile(dir_ / "GAME.BIN", patternBytes(3000));
    expectDone({"--tape=custom.cdt", "--load=4000", "GAME.BIN"});
    const TapeBytes appended = readBytes(dir_ / "custom.cdt");
    EXPECT_EQ(TapeBytes(appended.begin(), appended.begin() + std::ssize(tape)), tape);
    const ScriptedRun cat = run({"--tape=custom.cdt", "--cat=tsv"});
    EXPECT_EQ(cat.status, 0) << cat.err;
    EXPECT_NE(cat.out.find("\nGAME.BIN\t2\t4000\t4000\t3000\t2000\tok\t2\n"), std::string::npos)
        << cat.out;
    expectDone({"--tape=custom.cdt", "--get", "--strip", "GAME.BIN", "back.bin"});
    EXPECT_EQ(readFile(dir_ / "back.bin"), patternBytes(3000));
    expectDone({"--tape=custom.cdt", "--wav=custom.wav"});
    const std::vector<TapeEntry> heard = filesOfWav(readBytes(dir_ / "custom.wav"));
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(textOf(heard[0].bytes), patternBytes(3000));
}

namespace {

// The size of the hostile tapes: 16 MB, the most a tape job takes, or a few under
// the sanitizers, which run the decoder some ten times slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t HOSTILE_SIZE = 2u << 20;
#else
constexpr std::size_t HOSTILE_SIZE = 16u << 20;
#endif

// A tape of `unit` repeated up to HOSTILE_SIZE.
TapeBytes hostileTape(const TapeBytes& unit) {
    // A builder with nothing added gives just the 10-byte file header. The division rounds down,
    // so the tape never exceeds HOSTILE_SIZE and never ends inside a unit, which keeps these tapes
    // well formed. `unit` must not be empty, or the division is by zero.
    TapeBytes tape = CdtBuilder().bytes();
    const std::size_t count = (HOSTILE_SIZE - tape.size()) / unit.size();
    tape.reserve(tape.size() + count * unit.size());
    for (std::size_t i = 0; i < count; ++i) tape.insert(tape.end(), unit.begin(), unit.end());
    return tape;
}

}  // namespace

TEST_F(TapeScriptTest, HostileTapesOf16MBAreReadInBoundedMemoryAndTime) {
    // Each tape of 16 MB is read by every job in 64 MB and well within the wait,
    // where records of a few bytes made 2 GB of listing and ended in bad_alloc.
    // A record of 20 bytes: a tone for its leader, then the sync bit and sync byte
    // of a header record as pure data, cut by a pause.
    const TapeBytes tinyRecord = [] {
        TapeBytes unit = CdtBuilder().tone(1167, 300).bytes();
        // A pure data block: pulses 0x0247 = 583 and 0x048F = 1167, 1 bit used in the last byte, a
        // pause of 1 ms, then 2 bytes. The nine bits of 0x16 and the first bit of 0x00 are 0
        // 00101100: the sync bit 0, then 0x2C, the sync byte of a header record.
        const TapeBytes data =
            CdtBuilder().raw({0x14, 0x47, 2, 0x8F, 4, 1, 1, 0, 2, 0, 0, 0x16, 0}).bytes();
        // Each builder starts with its own 10-byte file header. It is skipped for both parts,
        // because in the middle of a tape those bytes would be read as blocks.
        unit.insert(unit.end(), data.begin() + 10, data.end());
        return TapeBytes(unit.begin() + 10, unit.end());
    }();
    // Records of 2 KB with no pause between them: the pulse decoder reads them all.
    const TapeBytes runOnRecord = [] {
        // The two pulses of 583 are one 0 bit, the sync bit that ends the leader. These are data
        // records with no header before them, so a listing counts 0 files and ends with status 0,
        // although the decoder has to go through every one.
        const TapeBytes tape =
            CdtBuilder()
                .tone(1167, 4096)
                .pulses({583, 583})
                .pureData(583, 1167, 0, referenceRecord(0x16, tapePattern(2048, 1)))
                .bytes();
        return TapeBytes(tape.begin() + 10, tape.end());
    }();
    struct Case {
        std::string what;
        TapeBytes unit;
        std::vector<std::string> job;
        int status;
        std::string outEnd;  // how standard output ends
    };
    // The last line of a listing of `files` files that plays as long as `tape`.
    auto total = [](const char* format, const TapeBytes& tape, std::size_t files) {
        // Adding half a second of clock ticks before the division rounds to the nearest second,
        // where a plain division would round down. The expected time is worked out from the tape
        // because HOSTILE_SIZE differs between builds.
        const std::uint64_t seconds = (playingTime(tape) + TAPE_CLOCK_HZ / 2) / TAPE_CLOCK_HZ;
        return formatText(format, files, static_cast<unsigned long long>(seconds));
    };
    // The same sum as in hostileTape, with 10 for the file header. Each tiny record is listed as a
    // file of its own, though it holds no more than a sync byte; that is why the listing ends with
    // status 5.
    const std::size_t tinyRecords = (HOSTILE_SIZE - 10) / tinyRecord.size();
    const std::vector<Case> cases = {
        {"records of 20 bytes, listed",
         tinyRecord,
         {"--cat"},
         5,
         total("%zu fichiers/files, %llu s\n", hostileTape(tinyRecord), tinyRecords)},
        {"records of 20 bytes, got", tinyRecord, {"--get", "NOPE"}, 6, ""},
        {"millions of blocks of 1 byte", {0x22}, {"--cat=tsv"}, 0, "# files\t0\tseconds\t0\n"},
        {"records with no pause",
         runOnRecord,
         {"--cat=tsv"},
         0,
         total("# files\t%zu\tseconds\t%llu\n", hostileTape(runOnRecord), 0)},
        {"records with no pause, appended to", runOnRecord, {"--put", "a.bin"}, 0, ""},
    };
    writeFile(dir_ / "a.bin", patternBytes(10));
    StartOptions limited;
    limited.memoryLimit = TAPE_MEMORY_LIMIT;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // The tape is built and written again for each case, so what --put adds to it cannot reach
        // another one.
        const TapeBytes tape = hostileTape(test.unit);
        writeBytes(dir_ / "hostile.cdt", tape);
        std::vector<std::string> arguments = {"--tape=hostile.cdt"};
        arguments.insert(arguments.end(), test.job.begin(), test.job.end());
        // A process that hangs or runs out of memory fails its own case through the status, and
        // the other cases still run.
        const ScriptedRun done =
            runScripted(dir_.path(), arguments, limited, std::chrono::seconds(60));
        EXPECT_EQ(done.status, test.status) << done.err.substr(0, 300);
        // A listing here can run to many megabytes, so a failure prints only the last 200
        // characters. The min keeps the subtraction from going below zero when the output is
        // shorter than that.
        EXPECT_TRUE(done.out.ends_with(test.outEnd))
            << done.out.substr(done.out.size() - std::min<std::size_t>(done.out.size(), 200));
        const TapeBytes after = readBytes(dir_ / "hostile.cdt");
        EXPECT_EQ(TapeBytes(after.begin(), after.begin() + std::ssize(tape)), tape);
        // Both sides are truth values: the tape must grow for --put and must keep its exact size
        // for the jobs that read.
        EXPECT_EQ(after.size() > tape.size(), test.job[0] == "--put");
        // The two entries are a.bin and hostile.cdt.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 2)
            << "no temporary file is left";
    }
}

TEST_F(TapeScriptTest, NamesAreTheFilesWithoutFolderUpperCasedAsOnADiscOrAsGiven) {
    fs::create_directory(dir_ / "build");
    for (const char* file : {"build/game.bin", "lower.case.txt", "x.bin", "Sixteen_char.bin",
                             "Seventeen_chr.bin", "\xc3\xa9t\xc3\xa9.bin", "loader", "GAME."}) {
        writeFile(dir_ / file, "10 REM\r\n");
    }
    struct NameCase {
        std::vector<std::string> arguments;
        std::string name;   // on the tape; empty when refused
        std::string named;  // by the refusal
    };
    const std::vector<NameCase> cases = {
        {{"--load=4000", "build/game.bin"}, "GAME.BIN", ""},
        {{"--put", "lower.case.txt"}, "LOWER.CASE.TXT", ""},
        {{"--put", "GAME."}, "GAME.", ""},
        {{"--tokenise", "loader"}, "LOADER.BAS", ""},
        {{"--tokenise", "lower.case.txt"}, "LOWER.CASE.BAS", ""},
        {{"--load=4000", "--as=Mixed case", "x.bin"}, "Mixed case", ""},
        {{"--load=4000", "Sixteen_char.bin"}, "SIXTEEN_CHAR.BIN", ""},
        {{"--load=4000", "Seventeen_chr.bin"}, "", "Seventeen_chr.bin : nom de 17"},
        {{"--load=4000", "Seventeen_chr.bin"}, "", "at most 16 on tape (--as)"},
        {{"--put", "--as=seventeen-chars-x", "x.bin"}, "", "--as=seventeen-chars-x : nom de 17"},
        {{"--load=4000", "\xc3\xa9t\xc3\xa9.bin"}, "", "unprintable character"},
        {{"--put", "--as=A", "x.bin", "lower.case.txt"}, "", "--as : un seul fichier"},
    };
    for (const NameCase& name : cases) {
        SCOPED_TRACE(name.arguments.back() + " gives " + name.name);
        fs::remove(dir_ / "names.cdt");
        std::vector<std::string> arguments = {"--tape=names.cdt"};
        arguments.insert(arguments.end(), name.arguments.begin(), name.arguments.end());
        if (name.name.empty()) {
            expectRefused(arguments, 2, name.named);
            EXPECT_FALSE(fs::exists(dir_ / "names.cdt"));
            continue;
        }
        expectDone(arguments);
        const std::vector<std::string> lines = tsvLines("names.cdt");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].substr(0, lines[0].find('\t')), name.name);
    }
}

namespace {

// A tape of the tests' own encoder holding one file of one block for each name.
TapeBytes tapeOfNames(const std::vector<std::string>& names) {
    CdtBuilder tape;
    for (std::size_t index = 0; index < names.size(); ++index) {
        // The single byte of each file is its place on the tape, counted from 1. A test that gets
        // a file by name can tell from that byte which one it received, even when the names are
        // hard to tell apart.
        const auto byte = static_cast<std::uint8_t>(index + 1);
        tape.turbo(583, 1167, 4096, 20,
                   referenceRecord(0x2C, referenceHeader({names[index], 1, true, 2, 1, 0x4000, true,
                                                          1, 0x4000})))
            .turbo(583, 1167, 4096, 3000, referenceRecord(0x16, {byte}));
    }
    return tape.bytes();
}

}  // namespace

TEST_F(TapeScriptTest, NamesThatCouldDriveATerminalOrLookLikeTheLastLineAreListedEscaped) {
    writeBytes(dir_ / "game.cdt", tapeOfNames({"#1 HIT", "\x1b[2J", "BEL\x07", "BACK\\SLASH"}));
    const std::vector<std::string> lines = tsvLines("game.cdt");
    ASSERT_EQ(lines.size(), 4u);
    // An escape takes exactly two hexadecimal digits, so \x231 is '#' followed by the character 1.
    EXPECT_TRUE(lines[0].starts_with("\\x231 HIT\t1\t4000\t")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("\\x1B[2J\t1\t")) << lines[1];
    EXPECT_TRUE(lines[2].starts_with("BEL\\x07\t1\t")) << lines[2];
    EXPECT_TRUE(lines[3].starts_with("BACK\\\\SLASH\t1\t")) << lines[3];
    // Only the last line starts with '#'.
    const ScriptedRun tsv = run({"--tape=game.cdt", "--cat=tsv"});
    // One '#' in the whole output is the one of the closing line. A reader can therefore take any
    // line that starts with '#' as the end of the files.
    EXPECT_EQ(std::count(tsv.out.begin(), tsv.out.end(), '#'), 1) << tsv.out;
    EXPECT_NE(tsv.out.find("\n# files\t4\t"), std::string::npos) << tsv.out;

    // The listing for people shows the same form, and --get takes it back, in any
    // case, as it takes a name typed as stored.
    const ScriptedRun cat = run({"--tape=game.cdt", "--cat"});
    EXPECT_EQ(cat.status, 0) << cat.err;
    EXPECT_NE(cat.out.find("\n\\x1B[2J                      1        &4000"), std::string::npos)
        << cat.out;
    // The raw escape character must not appear anywhere in the listing, since a terminal would
    // obey it: the stored name here is the sequence that clears the screen.
    EXPECT_EQ(cat.out.find('\x1b'), std::string::npos) << cat.out;
    // The names are typed in both forms and in another case, and each must lead to the byte that
    // tapeOfNames gave the file. BACK\SLASH is reached with its backslash doubled, as listed, and
    // single, as stored.
    const std::vector<std::pair<std::string, std::string>> gets = {
        {"\\x231 HIT", "\1"},    {"\\x1b[2J", "\2"},    {"bel\\x07", "\3"},
        {"BACK\\\\SLASH", "\4"}, {"back\\slash", "\4"}, {"#1 hit", "\1"},
    };
    for (const auto& [name, bytes] : gets) {
        EXPECT_EQ(stripped("game.cdt", name), bytes) << name;
    }
    // \x07 is only the end of the name BEL\x07, so a part of a name finds nothing. The message
    // shows the name in its escaped form too, which keeps the control character away from the
    // terminal.
    expectRefused({"--tape=game.cdt", "--get", "\\x07"}, 6,
                  "pas de fichier \\x07 sur la cassette/no file \\x07 on the tape");
}

TEST_F(TapeScriptTest, AFileThatCannotBeReadWholeIsRefusedNamingItsBlockAndNothingIsWritten) {
    // GAME, 3 blocks, from the tests' own encoder, then a sound file OTHER.
    const std::string game = patternBytes(5000);
    auto header = [](std::uint8_t block) {
        // 5000 bytes are two blocks of 2048 and a last one of 904.
        const std::uint16_t length = block == 3 ? 904 : 2048;
        return referenceRecord(
            0x2C, referenceHeader({"GAME", block, block == 3, 2, length,
                                   static_cast<std::uint16_t>(0x4000 + 2048 * (block - 1)),
                                   block == 1, 5000, 0x4000}));
    };
    // Blocks are numbered from 1, so block 2 starts at byte 2048. The last piece is cut at the end
    // of the file and has the 904 bytes that its header announces.
    auto data = [&game](std::uint8_t block) {
        return referenceRecord(0x16, bytesOf(game.substr(2048u * (block - 1u), 2048)));
    };
    const TapeBytes other =
        referenceRecord(0x2C, referenceHeader({"OTHER", 1, true, 2, 2, 0x8000, true, 2, 0x8000}));
    // Lays the records out in the order given, then adds OTHER intact. That second file shows that
    // a fault in GAME does not stop the reading of what follows it. Only the pauses depend on a
    // record's place: 20 ms after an even index, 1000 ms after an odd one.
    auto tapeOf = [&](const std::vector<TapeBytes>& records) {
        CdtBuilder builder;
        for (std::size_t i = 0; i < records.size(); ++i) {
            builder.turbo(583, 1167, 4096, i % 2 == 0 ? 20 : 1000, records[i]);
        }
        builder.turbo(583, 1167, 4096, 20, other)
            .turbo(583, 1167, 4096, 1000, referenceRecord(0x16, {7, 8}));
        return builder.bytes();
    };
    TapeBytes flipped = data(2);
    // Byte 0 is the sync byte and bytes 1 to 256 are the first segment, so byte 100 lies in
    // segment 1. The CRC was computed before the change and no longer matches, which is the fault
    // the message must name.
    flipped[100] ^= 0x10;
    struct Damage {
        std::string what;
        TapeBytes tape;
        std::string fault;
    };
    const std::vector<Damage> damages = {
        {"a flipped data byte",
         tapeOf({header(1), data(1), header(2), flipped, header(3), data(3)}),
         "block 2: bad CRC, segment 1"},
        {"a missing data record", tapeOf({header(1), data(1), header(2), header(3), data(3)}),
         "block 2: data record missing"},
        {"a cut file", tapeOf({header(1), data(1), header(2), data(2)}), "block 3 missing"},
        {"blocks out of order",
         tapeOf({header(1), data(1), header(3), data(3), header(2), data(2)}),
         "block 3 out of order"},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        writeBytes(dir_ / "game.cdt", damage.tape);
        // The first call uses the default name and the second a given file with --strip. Each must
        // refuse before it creates its output, which the snapshot in expectRefused shows.
        expectRefused({"--tape=game.cdt", "--get", "GAME"}, 5, "game.cdt : GAME : bloc ");
        expectRefused({"--tape=game.cdt", "--get", "--strip", "game", "out.bin"}, 5, damage.fault);
        // The listing shows what can be read and says what cannot, status 5.
        const std::vector<std::string> lines = tsvLines("game.cdt", 5);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_TRUE(lines[0].starts_with("GAME\t")) << lines[0];
        // The crc column says bad only where a data record was read and its CRC failed. A missing
        // or misplaced block is no CRC fault, and the message on standard error reports it.
        EXPECT_EQ(lines[0].find("\tbad\t") != std::string::npos,
                  damage.what == "a flipped data byte")
            << lines[0];
        EXPECT_EQ(lines[1], "OTHER\t1\t8000\t8000\t2\t2000\tok\t2");
        const ScriptedRun cat = run({"--tape=game.cdt", "--cat"});
        EXPECT_TRUE(cat.err.starts_with("gorbel: game.cdt : GAME : bloc ")) << cat.err;
        EXPECT_NE(cat.err.find(damage.fault), std::string::npos) << cat.err;
        EXPECT_EQ(std::count(cat.err.begin(), cat.err.end(), '\n'), 1) << cat.err;
        // The sound file beside it comes out whole.
        EXPECT_EQ(stripped("game.cdt", "OTHER"), std::string("\7\10"));
    }
    // A name that is not on the tape has status 6, apart from the 5 of a damaged file, so a script
    // can tell the two. The tape of the last turn is still there, and its damage does not change
    // the answer.
    expectRefused({"--tape=game.cdt", "--get", "NOBODY"}, 6, "NOBODY");
}

TEST_F(TapeScriptTest, ATapeThatIsNoCdtIsRefusedWithWhatWasFoundAndNothingChanges) {
    writeFile(dir_ / "x.bin", "x");
    TapeBytes cutShort =
        CdtBuilder()
            .turbo(583, 1167, 4096, 20,
                   referenceRecord(0x2C, referenceHeader({"X", 1, true, 2, 0, 0, true, 0, 0})))
            .bytes();
    cutShort.resize(cutShort.size() - 10);
    const std::vector<std::pair<TapeBytes, std::string>> tapes = {
        {bytesOf(std::string("MV - CPCEMU Disk-File\r\n") + std::string(300, '\0')),
         "signature \"MV - CP\" instead of \"ZXTape!\""},
        // Bytes outside printable ASCII shown as a listing shows them, never raw.
        {bytesOf(std::string("\x89PNG\r\n\x1a\n") + std::string(300, '\0')),
         "signature \"\\x89PNG\\x0D\\x0A\\x1A\" instead of \"ZXTape!\""},
        {bytesOf(std::string("\xcd\xbc\\ZXTap") + std::string(300, '\0')),
         "signature \"\\xCD\\xBC\\\\ZXTa\" instead of \"ZXTape!\""},
        {cutShort, "cut short"},
        {{}, "0-byte file"},
    };
    for (const auto& [tape, found] : tapes) {
        SCOPED_TRACE(found);
        writeBytes(dir_ / "game.cdt", tape);
        for (const std::vector<std::string>& call :
             std::vector<std::vector<std::string>>{{"--load=4000", "x.bin"},
                                                   {"--put", "x.bin"},
                                                   {"--cat"},
                                                   {"--cat=tsv"},
                                                   {"--get", "X"},
                                                   {"--wav=out.wav"}}) {
            // An empty tape is a new one to a writer (ImageSharing.AnEmptyImageIsANewOne).
            if (tape.empty() && (call[0] == "--put" || call[0].starts_with("--load"))) continue;
            std::vector<std::string> arguments = {"--tape=game.cdt"};
            arguments.insert(arguments.end(), call.begin(), call.end());
            expectRefused(arguments, 5, "game.cdt : pas une cassette .cdt/no .cdt tape (");
            const ScriptedRun refused = run(arguments);
            EXPECT_NE(refused.err.find(found), std::string::npos) << refused.err;
        }
    }
    expectRefused({"--tape=missing.cdt", "--cat"}, 1, "missing.cdt");
}

// Files taken off a tape under their default names go onto a disc under the names
// that RUN" finds there, and come back to a tape with their types and addresses.
TEST_F(TapeScriptTest, TapeToDiscAndBackKeepsNamesTypesAndAddresses) {
    const std::string code = patternBytes(300);
    const std::string text = "level data\r\n";
    writeFile(dir_ / "loader.txt", "10 PRINT \"HI\"\r\n");
    writeFile(dir_ / "code.bin", code);
    writeFile(dir_ / "level.txt", text);
    expectDone({"--tape=game.cdt", "--tokenise", "--as=LoaderProgram", "loader.txt"});
    expectDone({"--tape=game.cdt", "--load=4000", "--exec=4010", "--as=game", "code.bin"});
    expectDone({"--tape=game.cdt", "--put", "--as=level", "level.txt"});
    // Named as on a disc, by default or as given.
    writeFile(dir_ / "prog.bin", code);
    expectDone({"--tape=game.cdt", "--load=8000", "prog.bin"});
    expectDone({"--tape=game.cdt", "--tokenise", "--as=menu.bas", "loader.txt"});
    expectDone({"--tape=game.cdt", "--put", "--as=notes.txt", "level.txt"});
    expectDone({"--tape=game.cdt", "--load=4000", "--as=a.b.c", "code.bin"});

    // A name that AMSDOS holds with its extension is kept; any other, its first 8
    // characters up to a dot, upper-cased, with the extension of the contents; an
    // ASCII file with none, and without a header, as AMSDOS keeps it on a disc.
    struct Got {
        std::string tapeName;
        std::string file;
        std::string header;  // none for ASCII
    };
    const std::string program = stripped("game.cdt", "LoaderProgram");
    const auto size = static_cast<std::int32_t>(program.size());
    const std::vector<Got> gots = {
        {"LOADERPROGRAM", "LOADERPR.BAS", builtHeader(0, 0, 0x170, 0, "LOADERPR.BAS", size)},
        {"game", "GAME.BIN", builtHeader(0, 2, 0x4000, 0x4010, "GAME    .BIN", 300)},
        {"level", "LEVEL", ""},
        {"PROG.BIN", "PROG.BIN", builtHeader(0, 2, 0x8000, 0x8000, "PROG    .BIN", 300)},
        {"menu.bas", "MENU.BAS", builtHeader(0, 0, 0x170, 0, "MENU    .BAS", size)},
        {"notes.txt", "NOTES.TXT", ""},
        {"a.b.c", "A.BIN", builtHeader(0, 2, 0x4000, 0x4000, "A       .BIN", 300)}};
    for (const Got& got : gots) {
        SCOPED_TRACE(got.tapeName);
        expectDone({"--tape=game.cdt", "--get", got.tapeName});
        const std::string bare = stripped("game.cdt", got.tapeName);
        EXPECT_EQ(readFile(dir_ / got.file), got.header + bare);
    }
    // No second extension.
    EXPECT_FALSE(fs::exists(dir_ / "PROG.BIN.BIN"));
    EXPECT_FALSE(fs::exists(dir_ / "MENU.BAS.BAS"));
    EXPECT_EQ(stripped("game.cdt", "level"), text);
    // FILE keeps naming it.
    expectDone({"--tape=game.cdt", "--get", "level", "other.txt"});
    EXPECT_EQ(readFile(dir_ / "other.txt"), text);

    expectDone({"--disc=game.dsk", "--put", "LOADERPR.BAS", "GAME.BIN", "LEVEL", "PROG.BIN"});
    if (haveTool("cpmls")) {
        std::string listing;
        EXPECT_EQ(runTool(dir_, "cpmls -f cpcdata game.dsk", listing), 0) << listing;
        EXPECT_EQ(listing, "0:\ngame.bin\nlevel\nloaderpr.bas\nprog.bin\n");
    } else {
        std::cout << "cpmls missing: the names on the disc are not examined\n";
    }

    fs::create_directory(dir_ / "back");
    expectDone({"--disc=game.dsk", "--get", "--to=back", "*"});
    expectDone({"--tape=back.cdt", "--put", "back/LOADERPR.BAS", "back/GAME.BIN", "back/LEVEL",
                "back/PROG.BIN"});
    // Back on a tape under the names the disc gave them. The disc keeps an ASCII file
    // in whole records, padded with &1A, its end for the CPC.
    EXPECT_EQ(tsvLines("back.cdt"),
              (std::vector<std::string>{"LOADERPR.BAS\t1\t0170\t0000\t13\t2000\tok\t0",
                                        "GAME.BIN\t1\t4000\t4010\t300\t2000\tok\t2",
                                        "LEVEL\t1\t0000\t0000\t128\t2000\tok\t22",
                                        "PROG.BIN\t1\t8000\t8000\t300\t2000\tok\t2"}));
    EXPECT_EQ(stripped("back.cdt", "GAME.BIN"), code);
    EXPECT_EQ(stripped("back.cdt", "LEVEL"), text + std::string(128 - text.size(), '\x1a'));
    // And off it again under the same names, none with a second extension.
    fs::create_directory(dir_ / "again");
    expectDone({"--tape=back.cdt", "--get", "PROG.BIN", "again/PROG.BIN"});
    EXPECT_EQ(readFile(dir_ / "again/PROG.BIN"), readFile(dir_ / "back/PROG.BIN").substr(0, 428));
}

TEST_F(TapeScriptTest, DefaultNamesThatCannotBeFilesHereNeedAFile) {
    writeFile(dir_ / "x.bin", "x");
    // Each name is refused without FILE, with nothing written, and taken with one.
    for (const std::string name : {"A/B", "A\\B", ".HIDDEN", "A:B", "A*", "   ", " X"}) {
        SCOPED_TRACE(name);
        fs::remove(dir_ / "game.cdt");
        expectDone({"--tape=game.cdt", "--load=4000", "--as=" + name, "x.bin"});
        expectRefused({"--tape=game.cdt", "--get", name}, 2, "--get NAME FILE");
        expectDone({"--tape=game.cdt", "--get", "--strip", name, "named.bin"});
        EXPECT_EQ(readFile(dir_ / "named.bin"), "x");
    }
}

// A name that gorbel makes up for what it writes (the extension a tape's --get adds,
// the name --tokenise gives its program) replaces no file, whatever has it; a name
// typed, and the names a disc stores written into a folder given, replace as ever.
TEST_F(TapeScriptTest, ANameGorbelMadeUpReplacesNoFile) {
    const std::string menuFile = cpcFileOf("HELLO.BIN", "the menu's");
    writeFile(dir_ / "x.bin", "x");
    writeFile(dir_ / "loader.bas", "10 PRINT \"HI\"\r\n");
    expectDone({"--tape=game.cdt", "--load=4000", "--as=HELLO", "x.bin"});
    expectDone({"--tape=game.cdt", "--load=4000", "--as=GAME.BIN", "x.bin"});
    const std::string taken =
        "existe déjà ; nommez le fichier pour le remplacer/exists; name "
        "the file to replace it (--force)";
    struct Case {
        std::string what;
        std::vector<std::string> arguments;
        std::string output;  // the file the call would write
        int status;
    };
    const std::vector<Case> cases = {
        {"--get adds .BIN", {"--tape=game.cdt", "--get", "HELLO"}, "HELLO.BIN", 5},
        {"--get --strip adds .BIN",
         {"--tape=game.cdt", "--get", "--strip", "hello"},
         "HELLO.BIN",
         5},
        {"--force", {"--tape=game.cdt", "--get", "--force", "HELLO"}, "HELLO.BIN", 0},
        {"FILE typed", {"--tape=game.cdt", "--get", "HELLO", "HELLO.BIN"}, "HELLO.BIN", 0},
        {"the whole name typed", {"--tape=game.cdt", "--get", "game.bin"}, "GAME.BIN", 0},
        {"--tokenise makes loader.BAS", {"--tokenise", "loader.bas"}, "loader.BAS", 5},
        {"--tokenise --force", {"--tokenise", "--force", "loader.bas"}, "loader.BAS", 0},
        {"CPCFILE typed", {"--tokenise", "loader.bas", "loader.BAS"}, "loader.BAS", 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        writeFile(dir_ / test.output, menuFile);
        if (test.status != 0) {
            expectRefused(test.arguments, test.status, test.output + " : " + taken);
            EXPECT_EQ(readFile(dir_ / test.output), menuFile);
            continue;
        }
        expectDone(test.arguments);
        EXPECT_NE(readFile(dir_ / test.output), menuFile);
    }
    // Whatever has the name is kept: a folder, a link (never followed), a link to
    // nothing.
    fs::remove(dir_ / "HELLO.BIN");
    fs::create_directory(dir_ / "HELLO.BIN");
    expectRefused({"--tape=game.cdt", "--get", "HELLO"}, 5, "HELLO.BIN : " + taken);
    fs::remove(dir_ / "HELLO.BIN");
    fs::create_symlink("x.bin", dir_ / "HELLO.BIN");
    expectRefused({"--tape=game.cdt", "--get", "HELLO"}, 5, "HELLO.BIN : " + taken);
    fs::remove(dir_ / "HELLO.BIN");
    fs::create_symlink("nowhere", dir_ / "HELLO.BIN");
    expectRefused({"--tape=game.cdt", "--get", "HELLO"}, 5, "HELLO.BIN : " + taken);
    EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
    fs::remove(dir_ / "HELLO.BIN");
    // Missing, it is written.
    fs::remove(dir_ / "loader.BAS");
    expectDone({"--tokenise", "loader.bas"});
    EXPECT_EQ(readFile(dir_ / "loader.bas"), "10 PRINT \"HI\"\r\n");

    // A disc's names written into the folder given, as a Makefile does again and again.
    fs::create_directory(dir_ / "out");
    writeFile(dir_ / "out/HELLO.BIN", menuFile);
    writeFile(dir_ / "HELLO.BIN", menuFile);
    ASSERT_EQ(run({"--disc=game.dsk", "--load=4000", "--as=HELLO.BIN", "x.bin"}).status, 0);
    expectDone({"--disc=game.dsk", "--get", "--to=out", "*"});
    expectDone({"--disc=game.dsk", "--get", "HELLO.BIN"});
    EXPECT_EQ(readFile(dir_ / "out/HELLO.BIN"), readFile(dir_ / "HELLO.BIN"));
    EXPECT_NE(readFile(dir_ / "HELLO.BIN"), menuFile);
}

TEST_F(TapeScriptTest, GetWritesNowhereItShouldNot) {
    writeFile(dir_ / "x.bin", "x");
    expectDone({"--tape=game.cdt", "--load=4000", "--as=X", "x.bin"});
    // The output is the tape itself under another spelling, which comparing the two arguments as
    // text would miss. The snapshot then shows that the tape was not overwritten. The next call
    // tries the same with --wav.
    expectRefused({"--tape=game.cdt", "--get", "X", "./game.cdt"}, 1, "./game.cdt");
    expectRefused({"--tape=game.cdt", "--wav=game.cdt"}, 1, "game.cdt");
}

TEST_F(TapeScriptTest, UsageOfTheTapeOptions) {
    writeFile(dir_ / "x.bin", "x");
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--tape=game.cdt", "--disc=game.dsk", "--cat"},
         "--disc, --tape : pas ensemble/not together\n"},
        {{"--tape=game.cdt", "x.bin"},
         "il manque/missing : --load, --put, --cat, --get, --wav, --tokenise, --list, --cdt "
         "ou/or --info (gorbel --help)\n"},
        {{"--tape=game.cdt", "--load=4000", "--speed=3000", "x.bin"},
         "--speed=3000 : 1000 ou/or 2000\n"},
        {{"--tape=game.cdt", "--wav=a.wav", "--rate=11025"},
         "--rate=11025 : 44100, 48000 ou/or 22050\n"},
        {{"--tape=game.cdt", "--cat=csv"}, "--cat=csv : tsv ou/or rien/nothing\n"},
        {{"--tape=game.cdt", "--put", "--cat"},
         "--put, --cat : une seule à la fois/only one at a time\n"},
        {{"--tape=game.cdt", "--load=4000", "--user=1", "x.bin"},
         "--user : pas avec/not with --tape\n"},
        {{"--tape=game.cdt", "--erase", "X"}, "--tape : pas avec/not with --erase\n"},
        {{"--tape=game.cdt", "--put", "--exec=4000", "x.bin"},
         "--exec : pas avec/not with --put\n"},
        {{"--tape=game.cdt", "--cat", "--speed=1000"}, "--speed : pas avec/not with --cat\n"},
        {{"--tape=game.cdt", "--get", "--strip"},
         "--get : il manque le nom du fichier/the file name is missing (gorbel --help)\n"},
        {{"--tape=game.cdt", "--wav=a.wav", "x.bin"},
         "x.bin : nom de fichier en trop/one file name too many : --wav n'en prend "
         "aucun/--wav takes none (les options vont avant --/options go before --)\n"},
        {{"--load=4000", "--speed=1000", "x.bin"}, "--speed : seulement avec/only with --tape\n"},
        {{"--disc=game.dsk", "--load=4000", "--speed=1000", "x.bin"},
         "--speed : seulement avec/only with --tape\n"},
        {{"--wav=a.wav"}, "--wav : seulement avec/only with --tape\n"},
        {{"--tape"}, "--tape : valeur manquante/value missing\n"},
    };
    for (const auto& [arguments, message] : cases) {
        SCOPED_TRACE(message);
        const ScriptedRun refused = run(arguments);
        EXPECT_EQ(refused.status, 2);
        EXPECT_EQ(refused.err, "gorbel: " + message);
        EXPECT_EQ(refused.out, "");
        EXPECT_FALSE(fs::exists(dir_ / "game.cdt"));
        EXPECT_FALSE(fs::exists(dir_ / "a.wav"));
    }
}

TEST_F(TapeScriptTest, TwoAppendsAtOnceBothLand) {
    constexpr int WRITERS = 6;
    std::vector<ScriptedRun> runs(WRITERS);
    std::vector<std::thread> threads;
    for (int index = 0; index < WRITERS; ++index) {
        const std::string file = formatText("f%d.bin", index);
        writeFile(dir_ / file, patternBytes(1000 + static_cast<std::size_t>(index)));
        threads.emplace_back([&, index, file] {
            runs[static_cast<std::size_t>(index)] =
                runScripted(dir_.path(), {"--tape=game.cdt", "--load=4000", file}, {},
                            std::chrono::seconds(30));
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (const ScriptedRun& done : runs) EXPECT_EQ(done.status, 0) << done.err;
    std::vector<std::string> lines = tsvLines("game.cdt");
    std::sort(lines.begin(), lines.end());
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(WRITERS));
    for (int index = 0; index < WRITERS; ++index) {
        const std::string name = formatText("F%d.BIN", index);
        EXPECT_TRUE(lines[static_cast<std::size_t>(index)].starts_with(name + "\t"));
        EXPECT_EQ(stripped("game.cdt", name), patternBytes(1000 + static_cast<std::size_t>(index)));
    }
}

namespace {

struct ExaminedFile {
    std::string name;
    std::size_t size;
    unsigned baud;
};

const std::vector<ExaminedFile> EXAMINED = {
    {"TWO.BIN", 2, 2000},     {"ONE.BIN", 1, 1000},     {"FULL.BIN", 2048, 2000},
    {"OVER.BIN", 2049, 1000}, {"LONG.BIN", 5000, 2000},
};

}  // namespace

class TapeExaminedTest : public TapeScriptTest {
  protected:
    // Writes EXAMINED to examined.cdt, one call a file, as a Makefile would.
    void SetUp() override {
        for (const ExaminedFile& file : EXAMINED) {
            writeFile(dir_ / file.name, patternBytes(file.size));
            expectDone({"--tape=examined.cdt", "--load=4000",
                        "--speed=" + std::to_string(file.baud), file.name});
        }
    }

    // `baudTolerance`: how far the speed measured may be from the one written.
    void expectExamined(const std::vector<TapeEntry>& files, unsigned baudTolerance = 0) {
        ASSERT_EQ(files.size(), EXAMINED.size());
        for (std::size_t i = 0; i < EXAMINED.size(); ++i) {
            SCOPED_TRACE(EXAMINED[i].name);
            EXPECT_EQ(files[i].name, EXAMINED[i].name);
            EXPECT_EQ(tapeFileFaultReason(files[i].fault), "");
            EXPECT_NEAR(files[i].baud, EXAMINED[i].baud, baudTolerance);
            EXPECT_EQ(textOf(files[i].bytes), patternBytes(EXAMINED[i].size));
        }
    }
};

TEST_F(TapeExaminedTest, TzxlistReadsTheTapeAsWritten) {
    // A missing tool skips the test, which the report shows, where a plain return would count as a
    // pass.
    if (!haveTool("tzxlist")) GTEST_SKIP() << "tzxlist (fuse-emulator-utils) is not installed";
    // The listing expected is worked out from sizes and speeds alone, without reading the tape, so
    // the program's output is not compared with itself.
    std::vector<WrittenFile> files;
    for (const ExaminedFile& file : EXAMINED) files.push_back({file.size, file.baud});
    const std::vector<std::string> expected = writtenListing(files);
    std::string listing;
    ASSERT_EQ(runCommand(dir_, "tzxlist examined.cdt", listing), 0) << listing;
    EXPECT_EQ(tzxlistBlocks(listing), expected) << listing;
}

TEST_F(TapeExaminedTest, WhatTape2wavRendersDecodesTheFirmwaresWay) {
    if (!haveTool("tape2wav")) GTEST_SKIP() << "tape2wav (fuse-emulator-utils) is not installed";
    std::string output;
    ASSERT_EQ(runCommand(dir_, "tape2wav -r 44100 examined.cdt examined.wav", output), 0) << output;
    // A pulse of 583 ticks at 3.5 MHz lasts about 7.35 samples at 44100 Hz, so pulses cannot all
    // start on a sample and the speed measured may stray a little. 50 baud allows for that and
    // still keeps 1000 and 2000 far apart.
    expectExamined(filesOfWav(readBytes(dir_ / "examined.wav")), 50);
}

TEST_F(TapeExaminedTest, GorbelsWavDecodesTheFirmwaresWayAtEachRate) {
    // The empty rate stands for a call without --rate, which must give 44100.
    for (const std::string rate : {"", "44100", "48000", "22050"}) {
        SCOPED_TRACE(rate);
        // The sound file of the previous rate must not be there to be decoded in place of the new
        // one.
        fs::remove(dir_ / "examined.wav");
        std::vector<std::string> arguments = {"--tape=examined.cdt", "--wav=examined.wav"};
        if (!rate.empty()) arguments.push_back("--rate=" + rate);
        expectDone(arguments);
        const TapeBytes wav = readBytes(dir_ / "examined.wav");
        // 44 bytes is the size of a plain WAV header, so there must be samples after it. It also
        // makes the bytes read below exist.
        ASSERT_GT(wav.size(), 44u);
        // The sample rate is at offset 24, lowest byte first: 44100 is 0xAC44, stored as 0x44,
        // 0xAC, 0. The fourth byte is left out, since the rates tried fit in three.
        EXPECT_EQ(wav[24] | wav[25] << 8 | wav[26] << 16, rate.empty() ? 44100 : std::stoi(rate));
        expectExamined(filesOfWav(wav));
    }
}
