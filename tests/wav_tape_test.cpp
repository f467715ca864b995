// Recordings of gorbel's own tapes, read back: each damage a deck and a sound card
// do, applied in code, and every file checked against the tape it came from.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recordings.hpp"
#include "tape/cpc_tape.hpp"
#include "tape/heard_tape.hpp"

namespace {

TapeFile fileOf(const std::string& name, std::size_t size, std::uint8_t seed) {
    TapeFile file;
    file.name = name;
    file.loadAddress = 0x4000;
    file.execAddress = 0x4010;
    for (std::size_t i = 0; i < size; ++i) {
        file.bytes.push_back(static_cast<std::uint8_t>((i * 31 + seed) ^ (i >> 5)));
    }
    return file;
}

const std::vector<TapeFile>& tapeFiles() {
    static const std::vector<TapeFile> files = {fileOf("LOADER", 300, 1), fileOf("GAME", 4200, 2)};
    return files;
}

void expectSameFiles(const std::vector<TapeEntry>& heard, const std::vector<std::uint8_t>& cdt,
                     const std::string& what) {
    std::vector<TapeEntry> written;
    std::string reason;
    ASSERT_TRUE(listTape(cdt, written, reason)) << reason;
    ASSERT_EQ(heard.size(), written.size()) << what;
    for (std::size_t i = 0; i < heard.size(); ++i) {
        EXPECT_EQ(heard[i].fault, "") << what << ", " << heard[i].name;
        EXPECT_EQ(heard[i].name, written[i].name) << what;
        EXPECT_EQ(heard[i].bytes, written[i].bytes) << what << ", " << heard[i].name;
        EXPECT_EQ(heard[i].loadAddress, written[i].loadAddress) << what;
        EXPECT_EQ(heard[i].execAddress, written[i].execAddress) << what;
        EXPECT_EQ(heard[i].fileType, written[i].fileType) << what;
    }
}

struct DamageCase {
    const char* what;
    std::vector<Damage> damages;
};

TEST(WavTape, EveryFileOfADamagedRecordingIsReadAsWritten) {
    const DamageCase cases[] = {
        {"clean", {}},
        {"slow 0.85", {playedAt(0.85)}},
        {"fast 1.15", {playedAt(1.15)}},
        {"wow 3% 0.5 Hz, flutter 0.5% 10 Hz", {wowAndFlutter(0.03, 0.5, 0.005, 10)}},
        {"wow 3% 4 Hz, flutter 0.5% 20 Hz", {wowAndFlutter(0.03, 4, 0.005, 20)}},
        {"inverted", {inverted()}},
        {"1% of full scale", {levelOf(0.01)}},
        {"clipped", {levelOf(4)}},
        {"offset and 50 Hz hum", {hum(0.2, 0.1, 50)}},
        {"60 Hz hum", {hum(-0.1, 0.1, 60)}},
        {"low-pass 2 kHz", {lowPass(2000)}},
        {"drop-outs", {dropOuts(100, 5)}},
        {"noise 0.34 of the peak", {noise(0.34 * 0.75)}},
    };
    for (const TapeSpeed speed : {TapeSpeed::Baud2000, TapeSpeed::Baud1000}) {
        const std::vector<std::uint8_t> cdt = tapeOf(tapeFiles(), speed);
        const Samples clean = renderedTape(cdt);
        for (const DamageCase& damage : cases) {
            Samples samples = clean;
            for (const Damage& apply : damage.damages) apply(samples, 44100);
            const std::string what =
                std::string(damage.what) + (speed == TapeSpeed::Baud2000 ? " at 2000" : " at 1000");
            expectSameFiles(filesHeard(wavOf(samples, 44100)), cdt, what);
        }
    }
}

}  // namespace

namespace {

struct Heard {
    std::vector<TapeEntry> files;
    std::vector<HeardStretch> stretches;
};

Heard heardWithPlaces(const Samples& samples) {
    const WavBytes wav = wavOf(samples, 44100);
    WavFormat format;
    std::string reason;
    EXPECT_TRUE(readWavFormat(wav, wav.size(), format, reason)) << reason;
    MemoryFrames frames(wav, format, 4096);
    WavPulses signal(frames, format, WavChannel::Louder);
    HeardRecords records(signal);
    TapeFiles files(records);
    Heard heard;
    for (TapeEntry file; files.next(file);) heard.files.push_back(std::move(file));
    heard.stretches = records.stretches();
    return heard;
}

double seconds(std::uint64_t tstates) { return static_cast<double>(tstates) / TAPE_CLOCK_HZ; }

TEST(WavTape, StretchesWithoutARecordAreToldWithTheirPlaceInSeconds) {
    const std::vector<std::uint8_t> first = tapeOf({fileOf("FIRST", 100, 3)}, TapeSpeed::Baud2000);
    const Samples firstSound = renderedTape(first);
    const double firstSeconds = static_cast<double>(firstSound.size()) / 44100;
    // The second tape only as far as 1 s into its first leader (3 s of silence
    // first): a record that breaks off before its sync byte.
    Samples cut = renderedTape(tapeOf({fileOf("SECOND", 100, 4)}, TapeSpeed::Baud2000));
    cut.resize(4 * 44100);
    Samples sound(12 * 44100, 0.0f);
    sound.insert(sound.end(), firstSound.begin(), firstSound.end());
    sound.insert(sound.end(), cut.begin(), cut.end());
    sound.resize(sound.size() + 44100, 0.0f);

    const Heard heard = heardWithPlaces(sound);
    ASSERT_EQ(heard.files.size(), 1u);
    EXPECT_EQ(heard.files[0].bytes, fileOf("FIRST", 100, 3).bytes);
    // Before the header record, between it and its data record (the header record's
    // trailer of 32 one-bits and a pause of 20 ms), after the data record up to the end.
    ASSERT_EQ(heard.stretches.size(), 3u);
    EXPECT_FALSE(heard.stretches[0].signal);
    EXPECT_EQ(heard.stretches[0].from, 0u);
    EXPECT_NEAR(seconds(heard.stretches[0].to), 15.0, 0.01);
    EXPECT_FALSE(heard.stretches[1].signal);
    EXPECT_NEAR(seconds(heard.stretches[1].to - heard.stretches[1].from),
                0.020 + seconds(32 * 2 * 1167), 0.002);
    EXPECT_TRUE(heard.stretches[2].signal);
    EXPECT_NEAR(seconds(heard.stretches[2].from), 12 + firstSeconds + 3, 0.01);
    EXPECT_NEAR(seconds(heard.stretches[2].to), 12 + firstSeconds + 4, 0.01);
}

}  // namespace
