// Tapes checked by independent examiners: tzxlist (fuse-emulator-utils) lists what
// the writer puts in each block, tape2wav renders it to sound, and that sound, like
// the module's own WAV, is read back the firmware's way: samples to pulses (the
// tests' own reading), then the module's decoder, to the same file.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "tape/cpc_tape.hpp"
#include "tape/tape_wav.hpp"
#include "tape_fixtures.hpp"
#include "temp_dir.hpp"

namespace {

// The whole WAV of `signal` at `rate`, drawn from the renderer piece by piece, each
// piece no larger than its bound; false with the reason when the render refuses it.
bool pulsesToWav(PulseSource& signal, unsigned rate, TapeBytes& wav, std::string& reason) {
    WavRender render(signal, rate);
    if (!render.measure(reason)) return false;
    wav.clear();
    for (std::span<const std::uint8_t> piece = render.next(); !piece.empty();
         piece = render.next()) {
        EXPECT_LE(piece.size(), WAV_PIECE_SIZE);
        wav.insert(wav.end(), piece.begin(), piece.end());
    }
    return true;
}

bool pulsesToWav(const std::vector<TapePulse>& pulses, unsigned rate, TapeBytes& wav,
                 std::string& reason) {
    PulseList signal(pulses);
    return pulsesToWav(signal, rate, wav, reason);
}

bool tapeToWav(const TapeBytes& tape, unsigned rate, TapeBytes& wav, std::string& reason) {
    std::vector<CdtBlock> blocks;
    if (!parseCdt(tape, blocks, reason)) return false;
    CdtSignal signal(tape, blocks);
    return pulsesToWav(signal, rate, wav, reason);
}

struct ExaminedFile {
    std::string name;
    std::size_t size;
    TapeSpeed speed;
};

const std::vector<ExaminedFile> FILES = {
    {"EMPTY", 0, TapeSpeed::Baud2000},   {"ONE", 1, TapeSpeed::Baud1000},
    {"FULL", 2048, TapeSpeed::Baud2000}, {"OVER", 2049, TapeSpeed::Baud1000},
    {"LONG", 5000, TapeSpeed::Baud2000},
};

TapeBytes examinedTape() {
    TapeBytes tape;
    std::string reason;
    for (const ExaminedFile& file : FILES) {
        const TapeFile written{file.name, TAPE_BINARY_TYPE, 0x4000, 0x4000,
                               tapePattern(file.size, static_cast<std::uint8_t>(file.size))};
        EXPECT_EQ(appendToTape(tape, std::vector{written}, file.speed, reason), TapeOutcome::Done)
            << reason;
    }
    return tape;
}

// What tzxlist must say of each block of examinedTape, in order.
std::vector<std::string> expectedListing() {
    std::vector<std::string> blocks;
    for (const ExaminedFile& file : FILES) {
        const bool slow = file.speed == TapeSpeed::Baud1000;
        const int zero = slow ? 1167 : 583;
        const int one = slow ? 2333 : 1167;
        auto block = [&](std::size_t dataLength, int pause) {
            return tzxlistLine(zero, one, dataLength, pause);
        };
        for (std::size_t left = file.size, first = 1; first || left > 0; first = 0) {
            const std::size_t size = std::min<std::size_t>(left, 2048);
            blocks.push_back(block(1 + 258 + 4, 20));
            blocks.push_back(
                block(1 + 258 * std::max<std::size_t>(1, (size + 255) / 256) + 4, 1000));
            left -= size;
        }
    }
    return blocks;
}

// The files that `wav` holds, read from its samples by the module's decoder.
std::vector<TapeEntry> filesOfWav(const TapeBytes& wav) {
    return gatherFiles(decodeRecords(wavPulses(wav)));
}

// `baudTolerance`: how far the speed measured may be from the one written.
void expectExaminedFiles(const std::vector<TapeEntry>& files, unsigned baudTolerance = 0) {
    ASSERT_EQ(files.size(), FILES.size());
    for (std::size_t i = 0; i < FILES.size(); ++i) {
        SCOPED_TRACE(FILES[i].name);
        EXPECT_EQ(files[i].name, FILES[i].name);
        EXPECT_EQ(files[i].fault, "");
        EXPECT_TRUE(files[i].crcsHold);
        const double baud = FILES[i].speed == TapeSpeed::Baud2000 ? 2000 : 1000;
        EXPECT_NEAR(files[i].baud, baud, baudTolerance);
        EXPECT_EQ(files[i].bytes,
                  tapePattern(FILES[i].size, static_cast<std::uint8_t>(FILES[i].size)));
    }
}

}  // namespace

TEST(TapeExaminers, TzxlistReadsEveryBlockAsWritten) {
    if (!haveTool("tzxlist")) GTEST_SKIP() << "tzxlist (fuse-emulator-utils) is not installed";
    TempDir dir;
    writeBytes(dir / "examined.cdt", examinedTape());
    std::string listing;
    ASSERT_EQ(runCommand(dir, "tzxlist examined.cdt", listing), 0) << listing;
    EXPECT_EQ(tzxlistBlocks(listing), expectedListing()) << listing;
}

TEST(TapeExaminers, WhatTape2wavRendersDecodesBackToTheSameFiles) {
    if (!haveTool("tape2wav")) GTEST_SKIP() << "tape2wav (fuse-emulator-utils) is not installed";
    TempDir dir;
    writeBytes(dir / "examined.cdt", examinedTape());
    for (const std::string rate : {"44100", "22050"}) {
        SCOPED_TRACE(rate + " Hz");
        std::string output;
        ASSERT_EQ(runCommand(dir, "tape2wav -r " + rate + " examined.cdt examined.wav", output), 0)
            << output;
        // tape2wav rounds each pulse to whole samples: at 22050 Hz its 2000 baud
        // comes out near 1960.
        expectExaminedFiles(filesOfWav(readBytes(dir / "examined.wav")), 50);
    }
}

TEST(TapeExaminers, TheModulesOwnWavDecodesBackToTheSameFiles) {
    const TapeBytes tape = examinedTape();
    for (const unsigned rate : {44100u, 48000u, 22050u}) {
        SCOPED_TRACE(std::to_string(rate) + " Hz");
        TapeBytes wav;
        std::string reason;
        ASSERT_TRUE(tapeToWav(tape, rate, wav, reason)) << reason;
        EXPECT_EQ(wav[24] | wav[25] << 8 | wav[26] << 16, static_cast<int>(rate));
        expectExaminedFiles(filesOfWav(wav));
    }
}

TEST(TapeExaminers, TheWavCarriesRoundingFromPulseToPulse) {
    // 4096 pilot pulses of 1167 T-states at 44100 Hz last 60228.4 samples: 14.7 a
    // pulse, neither 14 nor 15.
    std::vector<TapePulse> pulses;
    addPulses(pulses, 1167, 4096);
    addSilence(pulses, 3500 * 10);  // 10 ms: 441 samples
    TapeBytes wav;
    std::string reason;
    ASSERT_TRUE(pulsesToWav(pulses, 44100, wav, reason)) << reason;
    ASSERT_EQ(wav.size(), 44u + 60228 + 441);
    std::size_t changes = 0, highs = 0;
    for (std::size_t i = 44; i < 44 + 60228; ++i) {
        highs += wav[i] == WAV_HIGH;
        changes += i > 44 && wav[i] != wav[i - 1];
    }
    EXPECT_EQ(changes, 4095u);
    EXPECT_NEAR(static_cast<double>(highs), 60228 / 2.0, 2.0);
    EXPECT_EQ(TapeBytes(wav.end() - 441, wav.end()), TapeBytes(441, WAV_SILENCE));

    const TapeBytes tape = CdtBuilder().text("no signal").bytes();
    EXPECT_FALSE(tapeToWav(tape, 11025, wav, reason));
    EXPECT_EQ(reason,
              "fréquence 11025 Hz : 44100, 48000 ou 22050/rate 11025 Hz: 44100, 48000 or 22050");
}

TEST(TapeExaminers, PulsesShorterThanASampleAreRenderedByTheSampleInTime) {
    // Runs of one to many pulses shorter than a sample (79.4 T-states at 44100 Hz),
    // merged into one run or given one by one, give the same samples.
    for (const std::uint32_t length : {1u, 7u, 79u, 80u, 157u}) {
        SCOPED_TRACE(std::to_string(length) + " T-states");
        std::vector<TapePulse> merged;
        std::vector<TapePulse> single;
        addPulses(merged, 2000, 3);
        single.push_back({2000, 3, false});
        addPulses(merged, length, 10001);
        single.insert(single.end(), 10001, TapePulse{length, 1, false});
        addSilence(merged, 3500);
        single.push_back({3500, 1, true});
        TapeBytes fromMerged;
        TapeBytes fromSingle;
        std::string reason;
        ASSERT_TRUE(pulsesToWav(merged, 44100, fromMerged, reason)) << reason;
        ASSERT_TRUE(pulsesToWav(single, 44100, fromSingle, reason)) << reason;
        EXPECT_EQ(fromMerged, fromSingle);
    }
    // A pure tone of 2^32 pulses of one T-state (20 minutes of it, 54 million
    // samples) is written by the sample in a second or two; by the pulse it took
    // minutes.
    const TapeBytes tape = CdtBuilder().tone(1, 65535).bytes();
    TapeBytes tones = CdtBuilder().bytes();
    for (int i = 0; i < 65536; ++i) tones.insert(tones.end(), tape.begin() + 10, tape.end());
    TapeBytes wav;
    std::string reason;
    ASSERT_TRUE(tapeToWav(tones, 44100, wav, reason)) << reason;
    EXPECT_EQ(wav.size(), 44u + (65536ull * 65535 * 44100 + 1750000) / 3500000);
}
