// Recordings from the command line: --tape=REC.wav read as a tape by --cat, --get and
// --list, the channel of a stereo file chosen, and every WAV that is no sound gorbel
// reads refused in one line that says what it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "basic/basic_program.hpp"
#include "console/text_format.hpp"
#include "folder_snapshot.hpp"
#include "pty_session.hpp"
#include "recordings.hpp"
#include "tape/cdt_container.hpp"
#include "tape_fixtures.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

// The file type stays at TapeFile's default, which the catalogue below shows as 2. A test gets the
// expected bytes by calling tapePattern() again with the same size and seed, so both must match
// those given here.
TapeFile binaryFile(const std::string& name, std::size_t size, std::uint8_t seed) {
    TapeFile file;
    file.name = name;
    file.loadAddress = 0x1200;
    file.execAddress = 0x1234;
    file.bytes = tapePattern(size, seed);
    return file;
}

// GoogleTest builds a new fixture for each test, so dir_ starts afresh and no test sees another's
// files. Commands run in that folder, which is why the arguments name files relatively while the
// checks reach the same files through path().
class WavScriptTest : public ::testing::Test {
  protected:
    ScriptedRun run(const std::vector<std::string>& arguments) {
        return runScripted(dir_.path(), arguments);
    }
    fs::path path(const std::string& name) const { return dir_.path() / name; }

    // A recording of a tape of GAME (3 blocks) and NOTES (ASCII), played 8 % slow with
    // hiss, on the right channel of a stereo file whose left one holds hum alone.
    void writeRecording(const std::string& name) {
        // execAddress is not set here; the catalogue test expects it to show as 0000.
        TapeFile notes;
        notes.name = "NOTES";
        notes.fileType = 0;
        notes.loadAddress = 0x170;
        const std::string text = "10 PRINT \"HELLO\"\r\n";
        BasicWarnings warnings;
        BasicMessage refusal;
        // The tape holds the tokenised program, not its text. --list must later turn these bytes
        // back into the line they came from.
        EXPECT_TRUE(
            tokeniseText(TapeBytes(text.begin(), text.end()), notes.bytes, warnings, refusal));
        // The tokenised size differs from the text's, so it is kept for the length column that the
        // catalogue test expects. It stays 0 until writeRecording() has run.
        notesSize_ = notes.bytes.size();
        // GAME's 4500 bytes fill two blocks of 2048 and leave 404 for a third; NOTES fits in one.
        const std::vector<std::uint8_t> cdt =
            tapeOf({binaryFile("GAME", 4500, 7), notes}, TapeSpeed::Baud2000);
        Samples sound = renderedTape(cdt);
        // The order matters: slowing the tape changes how long it lasts, so the hiss and the other
        // channel come after it. `other` takes its size from the slowed sound, which gives both
        // channels the same number of samples.
        playedAt(0.92)(sound, 44100);
        noise(0.1)(sound, 44100);
        Samples other(sound.size(), 0.0f);
        hum(0, 0.05, 50)(other, 44100);
        // Two channels of 16 bits make frames of 4 bytes after a 44-byte header. The catalogue
        // test relies on this layout to work out the duration.
        writeBytes(path(name), wavOf(sound, 44100, 16, false, 2, 1, other));
    }

    TempDir dir_;
    std::size_t notesSize_ = 0;  // the tokenised program's
};

// The expected seconds are derived from the file's size: take off the 44 header bytes, divide by 4
// bytes a frame, then add half of 44100 before the integer division to round to the nearest
// second. For example, 4440000 frames last 100.68 s: (4440000 + 22050) / 44100 gives 101.
TEST_F(WavScriptTest, CatListsTheFilesOfARecordingWithTheSpeedTheyWereRecordedAt) {
    writeRecording("rec.wav");
    const ScriptedRun cat = run({"--tape=rec.wav", "--cat=tsv"});
    EXPECT_EQ(cat.status, 0) << cat.err;
    EXPECT_EQ(cat.err, "");
    // 2000 baud played at 0.92: 1840.
    EXPECT_EQ(cat.out,
              "name\tblocks\tload\texec\tlength\tbaud\tcrc\ttype\n"
              "GAME\t3\t1200\t1234\t4500\t1840\tok\t2\n"
              "NOTES\t1\t0170\t0000\t" +
                  std::to_string(notesSize_) +
                  "\t1840\tok\t0\n"
                  "# files\t2\tseconds\t" +
                  std::to_string(((fs::file_size(path("rec.wav")) - 44) / 4 + 22050) / 44100) +
                  "\n");
}

TEST_F(WavScriptTest, GetTakesAFileOffARecordingWholeWithOrWithoutItsHeader) {
    writeRecording("rec.wav");
    const ScriptedRun get = run({"--tape=rec.wav", "--get", "--strip", "GAME", "game.bin"});
    EXPECT_EQ(get.status, 0) << get.err;
    EXPECT_EQ(readBytes(path("game.bin")), tapePattern(4500, 7));
    // No output name and a lower-case file name: GAME is still found, and the result goes to
    // GAME.BIN. Without --strip, a 128-byte header comes before the data.
    const ScriptedRun named = run({"--tape=rec.wav", "--get", "game"});
    EXPECT_EQ(named.status, 0) << named.err;
    const TapeBytes withHeader = readBytes(path("GAME.BIN"));
    // This must stop the test when it fails: the next line steps 128 bytes into the vector, which
    // would pass the end of a shorter one.
    ASSERT_EQ(withHeader.size(), 128u + 4500);
    EXPECT_EQ(TapeBytes(withHeader.begin() + 128, withHeader.end()), tapePattern(4500, 7));
    const ScriptedRun list = run({"--tape=rec.wav", "--list", "NOTES"});
    EXPECT_EQ(list.status, 0) << list.err;
    // The source text ended its line with CR LF; the listing ends it with LF alone.
    EXPECT_EQ(list.out, "10 PRINT \"HELLO\"\n");
}

TEST_F(WavScriptTest, GetToAFolderWritesTheFileThereUnderItsDiscName) {
    writeRecording("rec.wav");
    fs::create_directory(path("out"));
    // The GAME.BIN written here is also what the last refusal below runs into, so this command has
    // to succeed first.
    const ScriptedRun get = run({"--tape=rec.wav", "--get", "--strip", "--to=out", "GAME"});
    EXPECT_EQ(get.status, 0) << get.err;
    EXPECT_EQ(readBytes(path("out/GAME.BIN")), tapePattern(4500, 7));
    const struct {
        std::vector<std::string> arguments;
        int status;
        const char* said;
    } refusals[] = {
        {{"--tape=rec.wav", "--get", "--to=none", "GAME"},
         1,
         "none : dossier absent/no such folder"},
        {{"--tape=rec.wav", "--get", "--to=rec.wav", "GAME"}, 1, "pas un dossier/not a folder"},
        {{"--tape=rec.wav", "--get", "--to=out", "GAME", "x.bin"}, 2, "not with a file name"},
        // A name gorbel made up replaces no file.
        {{"--tape=rec.wav", "--get", "--to=out", "GAME"}, 5, "out/GAME.BIN : existe"},
    };
    for (const auto& refusal : refusals) {
        // Taken anew for each row, so a row that changes the folder fails by itself and does not
        // make the later ones fail too.
        const Snapshot before = snapshot(dir_.path());
        const ScriptedRun refused = run(refusal.arguments);
        EXPECT_EQ(refused.status, refusal.status) << refused.err;
        EXPECT_NE(refused.err.find(refusal.said), std::string::npos) << refused.err;
        EXPECT_EQ(snapshot(dir_.path()), before);
    }
}

TEST_F(WavScriptTest, InfoShowsTheHeaderAFileGetsOffATapeOrARecording) {
    writeRecording("rec.wav");
    const ScriptedRun info = run({"--tape=rec.wav", "--info", "GAME"});
    EXPECT_EQ(info.status, 0) << info.err;
    // The header --get writes, then the file's blocks and the speed it was heard at.
    const ScriptedRun get = run({"--tape=rec.wav", "--get", "GAME", "game.bin"});
    ASSERT_EQ(get.status, 0) << get.err;
    // The expected text comes from the program itself: --info on the extracted file must print the
    // same header as --info on the tape, which adds only the line about blocks and speed.
    const ScriptedRun header = run({"--info", "game.bin"});
    EXPECT_EQ(info.out, header.out + "Blocs/Blocks : 3, 1840 bauds/baud\n");
    // One missing name does not stop the others. NONE gives status 6 and a line on the error
    // output, yet keeps its heading with nothing under it, and the file after it is still shown.
    // Headings repeat the name as typed, so the last one reads "game", not "GAME".
    const ScriptedRun several = run({"--tape=rec.wav", "--info", "NOTES", "NONE", "game"});
    EXPECT_EQ(several.status, 6);
    EXPECT_EQ(several.err,
              "gorbel: rec.wav : pas de fichier NONE sur la cassette/no file NONE on "
              "the tape\n");
    EXPECT_TRUE(several.out.starts_with("==> NOTES <==\n")) << several.out;
    EXPECT_NE(several.out.find("\n\n==> NONE <==\n\n==> game <==\n" + header.out),
              std::string::npos)
        << several.out;
}

TEST_F(WavScriptTest, TheChannelOfAStereoRecordingIsTheLouderOrTheOneAskedFor) {
    writeRecording("rec.wav");
    // The null row passes no --channel and must find the right channel by its loudness. The left
    // one holds only hum, so it lists 0 files, which is still a success with status 0. The mix
    // must find both files in spite of the hum.
    const struct {
        const char* channel;
        const char* files;
    } cases[] = {
        {nullptr, "2"}, {"--channel=right", "2"}, {"--channel=left", "0"}, {"--channel=mix", "2"}};
    for (const auto& row : cases) {
        std::vector<std::string> arguments = {"--tape=rec.wav", "--cat=tsv"};
        if (row.channel != nullptr) arguments.emplace_back(row.channel);
        const ScriptedRun cat = run(arguments);
        EXPECT_EQ(cat.status, 0) << cat.err;
        EXPECT_NE(cat.out.find(std::string("# files\t") + row.files + "\t"), std::string::npos)
            << (row.channel ? row.channel : "louder") << "\n"
            << cat.out;
    }
    // No x.cdt is ever created here: status 2 comes from the options, as --channel does not go
    // with a .cdt.
    const ScriptedRun onCdt = run({"--tape=x.cdt", "--cat", "--channel=left"});
    EXPECT_EQ(onCdt.status, 2);
    const ScriptedRun badWord = run({"--tape=rec.wav", "--cat", "--channel=centre"});
    EXPECT_EQ(badWord.status, 2);
    EXPECT_NE(badWord.err.find("left, right ou/or mix"), std::string::npos) << badWord.err;
}

TEST_F(WavScriptTest, CatTellsLongSilencesAndTonesThatGaveNoRecordWithTheirPlace) {
    // These 12 s of zeros run on into the 3 s of silence that open a rendered tape, so one silence
    // from 0.0 to 15.0 is expected, not two.
    Samples sound(12 * 44100, 0.0f);
    const Samples first = renderedTape(tapeOf({binaryFile("FIRST", 10, 1)}, TapeSpeed::Baud1000));
    sound.insert(sound.end(), first.begin(), first.end());
    // The next tape's 3 s of silence, then 1 s of its leader, broken off.
    Samples cut = renderedTape(tapeOf({binaryFile("SECOND", 10, 2)}, TapeSpeed::Baud1000));
    // 4 s keep the 3 s of silence and 1 s of leader, and no record at all.
    cut.resize(4 * 44100);
    sound.insert(sound.end(), cut.begin(), cut.end());
    writeBytes(path("rec.wav"), wavOf(sound, 44100));
    // Where the broken leader starts: after the 12 s, the whole first tape and the second tape's 3
    // s of silence. It ends 1 s later, with the recording.
    const double leader = 12.0 + static_cast<double>(first.size()) / 44100 + 3;

    const ScriptedRun cat = run({"--tape=rec.wav", "--cat"});
    EXPECT_EQ(cat.status, 0) << cat.err;
    EXPECT_NE(cat.out.find("\n     0.0 - 15.0 s  pas de signal/no signal\n"), std::string::npos)
        << cat.out;
    const std::string unreadable =
        formatText("%8.1f - %.1f s  signal illisible/unreadable signal\n", leader, leader + 1);
    EXPECT_NE(cat.out.find(unreadable), std::string::npos) << cat.out;
    const ScriptedRun tsv = run({"--tape=rec.wav", "--cat=tsv"});
    EXPECT_NE(tsv.out.find("\n# no signal\t0.0\t15.0\n"), std::string::npos) << tsv.out;
    // The same times as in the listing for people, but without the padding to 8 columns.
    EXPECT_NE(tsv.out.find(formatText("\n# unreadable signal\t%.1f\t%.1f\n", leader, leader + 1)),
              std::string::npos)
        << tsv.out;
}

// A recording of a tape whose block 2 of GAME had its byte 100 changed, once its CRC
// was written: heard whole, with a CRC that fails.
TEST_F(WavScriptTest, AFileWithABadCrcIsListedAsDamagedAndTakenOnlyWithForce) {
    const TapeFile game = binaryFile("GAME", 4500, 9);
    std::vector<std::uint8_t> cdt = tapeOf({game}, TapeSpeed::Baud2000);
    // Each of the 3 blocks gives a header record and a data record, so the fourth record of id
    // 0x11 is the data of block 2. The offset 0x13 passes the id byte and the 0x12 bytes of fields
    // before the record's data. One flipped bit is enough to make the CRC fail, in segment 1
    // because byte 100 is near the start.
    CdtBlocks blocks(cdt);
    std::size_t records = 0;
    for (CdtBlock block; blocks.next(block);) {
        // The data record of block 2: the sync byte, then the block's bytes from 2048.
        if (block.id == 0x11 && ++records == 4) cdt[block.offset + 0x13 + 1 + 100] ^= 0x10;
    }
    // Confirms the layout that picking the fourth record relies on; with another count, the
    // changed byte could belong to another record.
    ASSERT_EQ(records, 6u);
    writeBytes(path("rec.wav"), wavOf(renderedTape(cdt), 44100, 8));

    // The damage sets status 5, but the catalogue is still printed, with the file marked as bad.
    const ScriptedRun cat = run({"--tape=rec.wav", "--cat"});
    EXPECT_EQ(cat.status, 5);
    EXPECT_EQ(cat.err,
              "gorbel: rec.wav : GAME : bloc 2 : CRC faux, segment 1/block 2: bad CRC, "
              "segment 1\n");
    EXPECT_NE(cat.out.find("non/no"), std::string::npos) << cat.out;

    const Snapshot before = snapshot(dir_.path());
    const ScriptedRun refused = run({"--tape=rec.wav", "--get", "GAME", "game.bin"});
    EXPECT_EQ(refused.status, 5);
    EXPECT_EQ(refused.err,
              "gorbel: rec.wav : GAME : bloc 2 : CRC faux, segment 1/block 2: bad "
              "CRC, segment 1\n");
    EXPECT_EQ(snapshot(dir_.path()), before);

    const ScriptedRun forced =
        run({"--tape=rec.wav", "--get", "--force", "--strip", "GAME", "game.bin"});
    EXPECT_EQ(forced.status, 0);
    EXPECT_EQ(forced.err,
              "gorbel: rec.wav : GAME : attention, pris tel qu'entendu/warning: taken as "
              "heard (bloc 2 : CRC faux, segment 1/block 2: bad CRC, segment 1)\n");
    // The expected file has the same bit flipped at 2048 + 100 = 2148, the place in the whole file
    // of byte 100 of block 2. --force hands over the damaged byte as heard, without mending it.
    TapeBytes heard = game.bytes;
    heard[2048 + 100] ^= 0x10;
    EXPECT_EQ(readBytes(path("game.bin")), heard);
}

TEST_F(WavScriptTest, CdtWritesWhatWasHeardAsATapeThatReadsTheSameFiles) {
    writeRecording("rec.wav");
    const ScriptedRun done = run({"--tape=rec.wav", "--cdt=out.cdt"});
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(done.out + done.err, "");
    const ScriptedRun fromWav = run({"--tape=rec.wav", "--cat=tsv"});
    const ScriptedRun fromCdt = run({"--tape=out.cdt", "--cat=tsv"});
    EXPECT_EQ(fromCdt.status, 0) << fromCdt.err;
    // Comparing the whole output covers the speed and the closing line of totals as well as the
    // files.
    EXPECT_EQ(fromCdt.out, fromWav.out);
    // A second opinion from an outside tool, asked for only where it is installed; elsewhere the
    // comparison above stands alone.
    if (haveTool("tzxlist")) {
        std::string listing;
        EXPECT_EQ(runCommand(dir_, "tzxlist out.cdt", listing), 0) << listing;
        // GAME's 3 blocks and NOTES's 1, a header record and a data record each.
        const std::vector<std::string> blocks = tzxlistBlocks(listing);
        EXPECT_EQ(
            std::count_if(blocks.begin(), blocks.end(),
                          [](const std::string& block) { return block.starts_with("0x11|"); }),
            8)
            << listing;
    }

    // Refused, with nothing written: a .cdt as the recording, the recording itself as
    // the output, a WAV that is no sound.
    writeBytes(path("odd.wav"), TapeBytes{'R', 'I', 'F', 'F'});
    // The first row needs the out.cdt written above, and missing.wav is deliberately never
    // created. The statuses tell the causes apart: 2 for a wrong combination of options, 1 for a
    // file that cannot be read or written as asked, 5 for content that is not a sound.
    const struct {
        std::vector<std::string> arguments;
        int status;
    } refusals[] = {
        {{"--tape=out.cdt", "--cdt=again.cdt"}, 2},
        {{"--tape=rec.wav", "--cdt=rec.wav"}, 1},
        {{"--tape=odd.wav", "--cdt=odd.cdt"}, 5},
        {{"--tape=missing.wav", "--cdt=odd.cdt"}, 1},
    };
    for (const auto& refusal : refusals) {
        const Snapshot before = snapshot(dir_.path());
        const ScriptedRun refused = run(refusal.arguments);
        EXPECT_EQ(refused.status, refusal.status) << refused.err;
        EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
        EXPECT_EQ(snapshot(dir_.path()), before) << refused.err;
    }
}

// A WAV header of the format `tag` with those fields, then `data` bytes of zeros.
TapeBytes wavHeader(unsigned tag, unsigned channels, unsigned rate, unsigned bits, unsigned frame,
                    std::size_t data = 64) {
    // Starting from a real one-sample file gives the RIFF, WAVE, fmt and data marks; only the
    // fields under test are then overwritten.
    TapeBytes wav = wavOf(Samples(1), 44100);
    wav.resize(44);
    // Writes the low byte first, as WAV files store numbers: 0x1234 over 2 bytes becomes 0x34,
    // 0x12.
    const auto put = [&wav](std::size_t at, unsigned value, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i)
            wav[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    put(20, tag, 2);
    put(22, channels, 2);
    put(24, rate, 4);
    // The frame size sits before the bits per sample in the header, the reverse of this function's
    // parameters.
    put(32, frame, 2);
    put(34, bits, 2);
    put(40, static_cast<unsigned>(data), 4);
    wav.resize(44 + data);
    return wav;
}

TEST_F(WavScriptTest, AWavGorbelCannotReadIsRefusedSayingWhatItIs) {
    TapeBytes avi = wavHeader(1, 1, 44100, 16, 2);
    avi[8] = 'A', avi[9] = 'V', avi[10] = 'I', avi[11] = ' ';
    // Renaming the data chunk to LIST leaves a well-formed chunk that a reader can pass over, so
    // what is refused is the lack of sound data.
    TapeBytes noData = wavHeader(1, 1, 44100, 16, 2);
    noData[36] = 'L', noData[37] = 'I', noData[38] = 'S', noData[39] = 'T';
    // Where the frame size could itself be at fault, it is kept in step with the other fields, so
    // that the intended one is blamed: 6 channels of 16 bits do take 12 bytes. The inconsistent
    // row breaks just that: 2 channels of 16 bits need 4 bytes, and it says 2.
    const struct {
        TapeBytes bytes;
        const char* said;
    } cases[] = {
        {wavHeader(2, 1, 44100, 4, 256), "compressed WAV (ADPCM Microsoft, format 0x0002)"},
        {wavHeader(0x55, 2, 44100, 0, 1), "compressed WAV (MP3, format 0x0055)"},
        {wavHeader(0x1234, 1, 44100, 16, 2), "WAV of unknown format 0x1234"},
        {wavHeader(1, 1, 44100, 12, 2), "12-bit PCM WAV: 8, 16, 24 or 32"},
        {wavHeader(3, 1, 44100, 16, 2), "16-bit float WAV: 32 or 64"},
        {wavHeader(1, 6, 44100, 16, 12), "6-channel WAV: 1 or 2"},
        {wavHeader(1, 1, 4000, 16, 2), "4000 Hz WAV: 8000 to 768000"},
        {wavHeader(1, 2, 44100, 16, 2),
         "inconsistent WAV header: frames of 2 bytes for 2 "
         "channels of 16 bits"},
        {avi, "RIFF file of type \"AVI \", not WAVE"},
        {noData, "WAV without a data chunk"},
        {TapeBytes{'R', 'I', 'F', 'F'}, "not a WAV file (no RIFF WAVE)"},
    };
    for (const auto& row : cases) {
        writeBytes(path("odd.wav"), row.bytes);
        // Taken after odd.wav is written, so the comparison below sees only what the program
        // itself changes.
        const Snapshot before = snapshot(dir_.path());
        const ScriptedRun cat = run({"--tape=odd.wav", "--cat"});
        EXPECT_EQ(cat.status, 5) << row.said;
        EXPECT_EQ(cat.out, "");
        // One line: the French first, then the English.
        EXPECT_TRUE(cat.err.starts_with("gorbel: odd.wav : ")) << cat.err;
        // The slash before the English text is part of the check: it shows that this half of the
        // message is complete, from the separator to the end of the line.
        EXPECT_TRUE(cat.err.ends_with(std::string("/") + row.said + "\n")) << cat.err;
        EXPECT_EQ(std::count(cat.err.begin(), cat.err.end(), '\n'), 1) << cat.err;
        EXPECT_EQ(snapshot(dir_.path()), before);
    }
}

}  // namespace
