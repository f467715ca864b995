// Recordings of gorbel's own tapes, read back: each damage a deck and a sound card
// do, applied in code, and every file checked against the tape it came from.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/fault_text.hpp"
#include "case_name.hpp"
#include "firmware_loader.hpp"
#include "recordings.hpp"
#include "tape/cdt_container.hpp"
#include "tape/cpc_tape.hpp"
#include "tape/heard_tape.hpp"
#include "tape_fixtures.hpp"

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
    CdtFault fault;
    ASSERT_TRUE(listTape(cdt, written, fault)) << cdtFaultReason(fault);
    ASSERT_EQ(heard.size(), written.size()) << what;
    for (std::size_t i = 0; i < heard.size(); ++i) {
        EXPECT_EQ(tapeFileFaultReason(heard[i].fault), "") << what << ", " << heard[i].name;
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

std::vector<DamageCase> damageCases() {
    return {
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
        {"drop-outs of 5 ms every 100 ms", {dropOuts(100, 5)}},
        // Drop-outs that start at every point of a bit, so that some fall within a pulse.
        {"drop-outs of 3 ms every 37 ms", {dropOuts(37, 3)}},
        {"drop-outs of 7 ms every 61 ms", {dropOuts(61, 7)}},
        {"noise 0.34 of the peak", {noise(0.34 * 0.75)}},
    };
}

class DamagedRecording : public ::testing::TestWithParam<DamageCase> {};

// Each damage a case of its own, which ctest runs beside the others.
TEST_P(DamagedRecording, HasEveryFileReadAsWritten) {
    const DamageCase& damage = GetParam();
    for (const TapeSpeed speed : {TapeSpeed::Baud2000, TapeSpeed::Baud1000}) {
        const std::vector<std::uint8_t> cdt = tapeOf(tapeFiles(), speed);
        Samples samples = renderedTape(cdt);
        for (const Damage& apply : damage.damages) apply(samples, 44100);
        const std::string what =
            std::string(damage.what) + (speed == TapeSpeed::Baud2000 ? " at 2000" : " at 1000");
        expectSameFiles(filesHeard(wavOf(samples, 44100)), cdt, what);
    }
}

INSTANTIATE_TEST_SUITE_P(WavTape, DamagedRecording, ::testing::ValuesIn(damageCases()),
                         CaseNamed());

}  // namespace

namespace {

struct Heard {
    std::vector<TapeEntry> files;
    std::vector<HeardStretch> stretches;
};

Heard heardWithPlaces(const Samples& samples) {
    const WavBytes wav = wavOf(samples, 44100);
    HeardSignal signal(wav, 4096);
    HeardRecords records(signal.pulses());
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

namespace {

// The .cdt that gorbel makes of the recording `samples`.
std::vector<std::uint8_t> cdtHeard(const Samples& samples) {
    const WavBytes wav = wavOf(samples, 44100);
    HeardSignal signal(wav, 4096);
    std::uint64_t length = 0;
    const std::vector<HeardPart> parts = heardParts(signal.pulses(), length);
    return cdtOfParts(parts, length, signal.pulses(), 79);
}

std::vector<CdtBlock> blocksOf(const std::vector<std::uint8_t>& cdt) {
    CdtFault fault;
    EXPECT_TRUE(checkCdt(cdt, fault)) << cdtFaultReason(fault);
    std::vector<CdtBlock> blocks;
    CdtBlocks all(cdt);
    for (CdtBlock block; all.next(block);) blocks.push_back(block);
    return blocks;
}

unsigned word(const std::vector<std::uint8_t>& cdt, std::size_t at) {
    return static_cast<unsigned>(cdt[at] | cdt[at + 1] << 8);
}

TEST(WavTape, TheCdtOfARecordingHoldsEachRecordAtTheSpeedItWasHeard) {
    const std::vector<std::uint8_t> written =
        tapeOf({fileOf("ONE", 2500, 5), fileOf("TWO", 40, 6)}, TapeSpeed::Baud1000);
    const Samples clean = renderedTape(written);
    for (const double speed : {1.0, 0.9, 1.1}) {
        Samples sound = clean;
        playedAt(speed)(sound, 44100);
        noise(0.2)(sound, 44100);
        const std::vector<std::uint8_t> cdt = cdtHeard(sound);
        std::vector<TapeEntry> files;
        CdtFault fault;
        ASSERT_TRUE(listTape(cdt, files, fault)) << cdtFaultReason(fault);
        expectSameFiles(files, written, "the .cdt of a recording at " + std::to_string(speed));
        std::size_t records = 0;
        for (const CdtBlock& block : blocksOf(cdt)) {
            if (block.id == 0x15) ADD_FAILURE() << "a direct recording at " << speed;
            if (block.id != 0x11) continue;
            ++records;
            // The one-bit pulse of 1000 baud, 2333 T-states, as the deck played it.
            EXPECT_NEAR(word(cdt, block.offset + 1), 2333 / speed, 4) << speed;
            EXPECT_NEAR(word(cdt, block.offset + 7), 2333 / speed / 2, 3) << speed;
            EXPECT_NEAR(word(cdt, block.offset + 11), 4096, 4) << speed;
        }
        EXPECT_EQ(records, 6u);
        // The tape lasts as long as the recording.
        EXPECT_NEAR(static_cast<double>(playingTime(cdt)) / TAPE_CLOCK_HZ,
                    static_cast<double>(sound.size()) / 44100, 0.05);
    }
}

TEST(WavTape, SoundThatGaveNoRecordGoesIntoTheCdtAsADirectRecording) {
    const Samples first = renderedTape(tapeOf({fileOf("FIRST", 100, 3)}, TapeSpeed::Baud2000));
    Samples cut = renderedTape(tapeOf({fileOf("SECOND", 100, 4)}, TapeSpeed::Baud2000));
    cut.resize(4 * 44100);
    Samples sound = first;
    sound.insert(sound.end(), cut.begin(), cut.end());
    const std::vector<std::uint8_t> cdt = cdtHeard(sound);
    std::vector<CdtBlock> direct;
    for (const CdtBlock& block : blocksOf(cdt)) {
        if (block.id == 0x15) direct.push_back(block);
    }
    ASSERT_EQ(direct.size(), 1u);
    const std::size_t at = direct[0].offset;
    EXPECT_EQ(word(cdt, at + 1), 79u);
    // The 1 s of leader heard, a sample a bit: 44304 samples of 79 T-states.
    const auto bytes = static_cast<std::size_t>(cdt[at + 6] | cdt[at + 7] << 8 | cdt[at + 8] << 16);
    EXPECT_NEAR(static_cast<double>(bytes) * 8 * 79 / TAPE_CLOCK_HZ, 1.0, 0.01);
    // A leader's square wave: its level changes every 14.8 samples (1167 T-states).
    std::vector<unsigned> runs{0};
    bool last = false;
    for (std::size_t i = bytes / 4; i < bytes / 4 + 100; ++i) {
        for (unsigned bit = 0; bit < 8; ++bit) {
            const bool high = (cdt[at + 9 + i] >> (7 - bit) & 1) != 0;
            if (high != last && runs.back() > 0) runs.push_back(0);
            last = high;
            ++runs.back();
        }
    }
    ASSERT_GT(runs.size(), 40u);
    for (std::size_t i = 1; i + 1 < runs.size(); ++i) {
        EXPECT_TRUE(runs[i] >= 14 && runs[i] <= 16) << runs[i];
    }
    std::vector<TapeEntry> files;
    CdtFault fault;
    ASSERT_TRUE(listTape(cdt, files, fault)) << cdtFaultReason(fault);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].bytes, fileOf("FIRST", 100, 3).bytes);
}

}  // namespace

namespace {

// The firmware's way of reading, applied to the same recordings: each file it loads
// whole, gorbel reads too, byte for byte, and more besides as the hiss grows.
TEST(WavTape, WhatTheFirmwareLoadsFromARecordingGorbelReadsToo) {
    const std::vector<std::uint8_t> cdt =
        tapeOf({fileOf("ONE", 1500, 8), fileOf("TWO", 700, 9)}, TapeSpeed::Baud2000);
    const Samples clean = renderedTape(cdt);
    std::size_t firmwareWhole = 0;
    std::size_t gorbelWhole = 0;
    for (const double sd : {0.0, 0.1, 0.15, 0.2, 0.25, 0.3}) {
        Samples sound = clean;
        noise(sd * 0.75, 7)(sound, 44100);
        const WavBytes wav = wavOf(sound, 44100, 8);
        const std::vector<TapeEntry> firmware = firmwareFiles(wavPulses(wav));
        const std::vector<TapeEntry> heard = filesHeard(wav);
        for (const TapeEntry& loaded : firmware) {
            if (!loaded.fault.empty()) continue;
            ++firmwareWhole;
            const auto same = std::find_if(heard.begin(), heard.end(), [&](const TapeEntry& file) {
                return file.name == loaded.name && file.fault.empty();
            });
            ASSERT_NE(same, heard.end()) << loaded.name << " at noise " << sd;
            EXPECT_EQ(same->bytes, loaded.bytes) << loaded.name << " at noise " << sd;
        }
        for (const TapeEntry& file : heard) gorbelWhole += file.fault.empty() ? 1u : 0u;
    }
    EXPECT_GT(firmwareWhole, 0u);
    EXPECT_EQ(gorbelWhole, 12u);
}

}  // namespace

namespace {

// A drop-out that ends a few pulses before a record's sync bit leaves too short a
// leader after it if it adds or loses a pulse: at every point of a pulse where it
// may start, the record is still read.
TEST(WavTape, ADropOutJustBeforeASyncBitLosesNoRecord) {
    const TapeFile file = fileOf("SHORT", 20, 11);
    const std::vector<std::uint8_t> cdt = tapeOf({file}, TapeSpeed::Baud2000);
    const Samples clean = renderedTape(cdt);
    // 3 s of silence, then a leader of 4096 pulses of 1167 T-states.
    const double sync = 3 + 4096 * 1167 / 3.5e6;
    for (int step = 0; step < 24; ++step) {
        const double start = sync - 0.0186 + step * 1167 / 3.5e6 / 12;
        Samples sound = clean;
        dropOutAt(start, 5)(sound, 44100);
        const std::vector<TapeEntry> heard = filesHeard(wavOf(sound, 44100));
        ASSERT_EQ(heard.size(), 1u) << "a drop-out from " << start << " s";
        EXPECT_EQ(tapeFileFaultReason(heard[0].fault), "") << "a drop-out from " << start << " s";
        EXPECT_EQ(heard[0].bytes, file.bytes) << "a drop-out from " << start << " s";
    }
}

}  // namespace
