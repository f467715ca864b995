// Recordings of gorbel's own tapes, read back: each damage a deck and a sound card
// do, applied in code, and every file checked against the tape it came from.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recordings.hpp"
#include "tape/cpc_tape.hpp"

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
