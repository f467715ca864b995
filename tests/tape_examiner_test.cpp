// Tapes checked by independent examiners: tzxlist (fuse-emulator-utils) lists what
// the writer puts in each block, tape2wav renders it to sound, and that sound, like
// the module's own WAV, is loaded the firmware's way: samples to pulses (the tests'
// own reading), then the tests' firmware, which waits for the motor at the start and
// after each block, to the same files.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "app/fault_text.hpp"
#include "firmware_loader.hpp"
#include "tape/cdt_container.hpp"
#include "tape/cpc_tape.hpp"
#include "tape/tape_wav.hpp"
#include "tape_fixtures.hpp"
#include "temp_dir.hpp"

namespace {

// The whole WAV of `signal` at `rate`, drawn from the renderer piece by piece, each
// piece no larger than its bound; false with the reason when the render refuses it.
bool pulsesToWav(PulseSource& signal, unsigned rate, TapeBytes& wav, std::string& reason) {
    WavRender render(signal, rate);
    WavFault fault;
    if (!render.measure(fault)) {
        reason = wavFaultReason(fault);
        return false;
    }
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
    CdtFault fault;
    if (!checkCdt(tape, fault)) {
        reason = cdtFaultReason(fault);
        return false;
    }
    CdtSignal signal(tape);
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
    TapeFault fault;
    for (const ExaminedFile& file : FILES) {
        const TapeFile written{file.name, TAPE_BINARY_TYPE, 0x4000, 0x4000,
                               tapePattern(file.size, static_cast<std::uint8_t>(file.size))};
        EXPECT_EQ(appendToTape(tape, std::vector{written}, file.speed, fault), TapeOutcome::Done)
            << tapeFaultReason(fault);
    }
    return tape;
}

// What tzxlist must say of each block of examinedTape, in order.
std::vector<std::string> expectedListing() {
    std::vector<WrittenFile> files;
    for (const ExaminedFile& file : FILES) {
        files.push_back({file.size, file.speed == TapeSpeed::Baud1000 ? 1000u : 2000u});
    }
    return writtenListing(files);
}

// The files that `wav` holds, as the firmware loads them from its samples.
std::vector<TapeEntry> filesOfWav(const TapeBytes& wav) { return firmwareFiles(wavPulses(wav)); }

// `baudTolerance`: how far the speed measured may be from the one written.
void expectExaminedFiles(const std::vector<TapeEntry>& files, unsigned baudTolerance = 0) {
    ASSERT_EQ(files.size(), FILES.size());
    for (std::size_t i = 0; i < FILES.size(); ++i) {
        SCOPED_TRACE(FILES[i].name);
        EXPECT_EQ(files[i].name, FILES[i].name);
        EXPECT_EQ(tapeFileFaultReason(files[i].fault), "");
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
    // Its playing time, to a hundredth of a second, is the one the module adds up.
    const std::smatch total = [&listing] {
        std::smatch found;
        std::regex_search(listing, found,
                          std::regex("Total tape duration: (\\d+) min, ([0-9.]+) sec"));
        return found;
    }();
    ASSERT_EQ(total.size(), 3u) << listing;
    const double seconds = std::stod(total[1]) * 60 + std::stod(total[2]);
    EXPECT_NEAR(static_cast<double>(playingTime(examinedTape())) / TAPE_CLOCK_HZ, seconds, 0.01);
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

// The pulses are at the sample's full scale, its least and its most, and silence
// at its middle: the firmware still loads the WAV through a noise that takes a
// sample up to 94 levels towards the middle, past which a WAV at three quarters
// of full scale (0x20 and 0xE0) would go.
TEST(TapeExaminers, TheWavIsAtFullScaleAndLoadsThroughNoise) {
    TapeBytes wav;
    std::string reason;
    ASSERT_TRUE(tapeToWav(examinedTape(), 44100, wav, reason)) << reason;
    std::set<std::uint8_t> levels(wav.begin() + 44, wav.end());
    EXPECT_EQ(levels, (std::set<std::uint8_t>{0x00, 0x80, 0xFF}));
    // The same noise from run to run: a linear congruential sequence.
    std::uint32_t seed = 12345;
    for (std::size_t i = 44; i < wav.size(); ++i) {
        if (wav[i] == WAV_SILENCE) continue;
        seed = seed * 1103515245u + 12345u;
        const int noise = static_cast<int>((seed >> 16) % 95);
        wav[i] = static_cast<std::uint8_t>(wav[i] == WAV_HIGH ? wav[i] - noise : wav[i] + noise);
    }
    expectExaminedFiles(filesOfWav(wav));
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

TEST(TapeExaminers, TheTestsFirmwareLosesABlockWhoseLeaderGoesByDuringItsWait) {
    // A file of two blocks, built by the tests with the gaps given: the firmware
    // listens 2.56 s after the key press and after each block, so a 2000-baud leader
    // (1.37 s) after less than 1.2 s of silence has gone by; one of 1000 baud (2.73 s)
    // is still running.
    const TapeBytes content = tapePattern(3000, 9);
    struct Case {
        std::string what;
        std::uint16_t leadInMs, gapMs, zero, one;
        std::string fault;
    };
    const std::vector<Case> cases = {
        {"3 s gaps at 2000 baud", 3000, 3000, 583, 1167, ""},
        {"3 s gaps at 1000 baud", 3000, 3000, 1167, 2333, ""},
        {"1 s after a block at 2000 baud", 3000, 1000, 583, 1167, "block 2 missing"},
        {"1 s after a block at 1000 baud", 3000, 1000, 1167, 2333, ""},
        {"no silence at the start", 0, 3000, 583, 1167, "no file"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        CdtBuilder tape;
        if (test.leadInMs > 0) tape.pause(test.leadInMs);
        for (std::uint8_t block = 1; block <= 2; ++block) {
            const auto from = static_cast<std::ptrdiff_t>((block - 1) * 2048);
            const TapeBytes data(content.begin() + from,
                                 content.begin() + std::min<std::ptrdiff_t>(from + 2048, 3000));
            const ReferenceHeader header{"TWO",
                                         block,
                                         block == 2,
                                         2,
                                         static_cast<std::uint16_t>(data.size()),
                                         static_cast<std::uint16_t>(0x4000 + from),
                                         block == 1,
                                         3000,
                                         0x4000};
            tape.turbo(test.zero, test.one, 4096, 20,
                       referenceRecord(0x2C, referenceHeader(header)));
            tape.turbo(test.zero, test.one, 4096, test.gapMs, referenceRecord(0x16, data));
        }
        const std::vector<TapeEntry> files = firmwareFiles(cdtPulses(tape.bytes()));
        if (test.fault == "no file") {
            // The first header went by: what is heard is block 2 alone, told as such.
            ASSERT_EQ(files.size(), 1u);
            EXPECT_NE(tapeFileFaultReason(files[0].fault).find("block 1 missing"),
                      std::string::npos)
                << tapeFileFaultReason(files[0].fault);
            continue;
        }
        ASSERT_EQ(files.size(), 1u);
        EXPECT_NE(tapeFileFaultReason(files[0].fault).find(test.fault), std::string::npos)
            << tapeFileFaultReason(files[0].fault);
        if (test.fault.empty()) {
            EXPECT_EQ(files[0].bytes, content);
        }
        // The module's reader, which does not wait, reads every one of them whole.
        std::vector<TapeEntry> listed;
        CdtFault fault;
        ASSERT_TRUE(listTape(tape.bytes(), listed, fault)) << cdtFaultReason(fault);
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(tapeFileFaultReason(listed[0].fault), "");
    }
}
