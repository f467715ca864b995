/*
 * Makes tape recordings in memory for tests, spoils them as a worn cassette or a poor player
 * would, and decodes them again. tapeOf builds a tape image, renderedTape plays it into float
 * samples around 0, the Damage functions return closures that change such samples in place, and
 * wavOf packs the result as a WAV that filesHeard turns back into files. Damages can be chained,
 * and their order matters: a clamp before added noise differs from one after it. Steps that fail
 * in building, rendering or reading the format fail the running test through EXPECT, without
 * stopping it.
 */
#include "recordings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

#include "app/fault_text.hpp"
#include "tape/cdt_container.hpp"
#include "tape/tape_wav.hpp"
#include "tape/wav_signal.hpp"

namespace {

// The sample at time `at` (in samples, between two), by linear interpolation.
float sampleAt(const Samples& samples, double at) {
    if (at <= 0) return samples.empty() ? 0 : samples.front();
    const auto index = static_cast<std::size_t>(at);
    // The last sample has no successor to blend with, so it is held; this also keeps an empty
    // recording from being indexed.
    if (index + 1 >= samples.size()) return samples.empty() ? 0 : samples.back();
    // At 2.25, index is 2 and part 0.25: three quarters of sample 2 and one quarter of sample 3.
    const auto part = static_cast<float>(at - static_cast<double>(index));
    return samples[index] * (1 - part) + samples[index + 1] * part;
}

// The sound played with the tape's position at each output sample given by `step`
// (the tape's samples that go by during that output sample).
Samples replayed(const Samples& samples, const std::function<double(double seconds)>& step,
                 unsigned rate) {
    Samples out;
    // The extra quarter is room for a tape slowed to 0.8: 1000 samples become 1250.
    out.reserve(samples.size() + samples.size() / 4);
    for (double at = 0; at < static_cast<double>(samples.size());) {
        out.push_back(sampleAt(samples, at));
        // The step must stay above 0, or the loop would not end. A constant 1.25 reads positions
        // 0, 1.25, 2.5 and so on, so 1000 samples become 800.
        at += step(static_cast<double>(out.size()) / rate);
    }
    return out;
}

// Lowest byte first, as WAV wants: 0x1234 in 2 bytes gives 34 12. Higher bytes that do not fit in
// `size` are dropped.
void putNumber(WavBytes& bytes, std::uint64_t value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void putSample(WavBytes& bytes, float value, unsigned bits, bool floating) {
    if (floating && bits == 32) {
        std::uint32_t raw = 0;
        std::memcpy(&raw, &value, sizeof raw);
        putNumber(bytes, raw, 4);
        return;
    }
    // Any other floating width is written as a 64-bit double. Floating samples leave before the
    // clipping below, so they may lie beyond -1 and 1.
    if (floating) {
        const double wide = value;
        std::uint64_t raw = 0;
        std::memcpy(&raw, &wide, sizeof raw);
        putNumber(bytes, raw, 8);
        return;
    }
    const double clipped = std::clamp(static_cast<double>(value), -1.0, 1.0);
    // 8-bit WAV samples are unsigned with silence at 128: -1 becomes 1, 0 becomes 128 and 1
    // becomes 255.
    if (bits == 8) {
        putNumber(
            bytes,
            static_cast<std::uint64_t>(std::clamp(std::lround(clipped * 127 + 128), 0L, 255L)), 1);
        return;
    }
    // For 16 bits the top is 32767, and -1 gives -32767, so both halves of the wave keep the same
    // scale.
    const double top = std::ldexp(1.0, static_cast<int>(bits) - 1) - 1;
    const auto level = static_cast<std::int64_t>(std::llround(clipped * top));
    // The conversion to unsigned keeps the two's complement bits: -2 in 16 bits is written FE FF.
    putNumber(bytes, static_cast<std::uint64_t>(level), bits / 8);
}

}  // namespace

std::vector<std::uint8_t> tapeOf(const std::vector<TapeFile>& files, TapeSpeed speed) {
    std::vector<std::uint8_t> tape;
    TapeFault fault;
    EXPECT_EQ(appendToTape(tape, files, speed, fault), TapeOutcome::Done) << tapeFaultReason(fault);
    return tape;
}

Samples renderedTape(const std::vector<std::uint8_t>& cdt, unsigned rate) {
    CdtSignal signal(cdt);
    WavRender render(signal, rate);
    WavFault fault;
    EXPECT_TRUE(render.measure(fault)) << wavFaultReason(fault);
    Samples samples;
    bool header = true;
    for (std::span<const std::uint8_t> piece; !(piece = render.next()).empty();) {
        // gorbel's WAV header is 44 bytes.
        if (header) piece = piece.subspan(44);
        header = false;
        // Undoes the unsigned 8-bit form: 128 becomes 0, 0 becomes -1 and 255 just under 1.
        for (const std::uint8_t byte : piece)
            samples.push_back((static_cast<float>(byte) - 128) / 128);
    }
    return samples;
}

Damage playedAt(double speed) {
    return [speed](Samples& samples, unsigned rate) {
        samples = replayed(
            samples, [speed](double) { return speed; }, rate);
    };
}

// The depths are fractions of the speed: a wow of 0.02 alone swings it between 0.98 and 1.02.
// Together they must stay below 1, so that the tape keeps moving forward in replayed.
Damage wowAndFlutter(double wow, double wowHz, double flutter, double flutterHz) {
    return [=](Samples& samples, unsigned rate) {
        samples = replayed(
            samples,
            [=](double seconds) {
                return 1 + wow * std::sin(2 * std::numbers::pi * wowHz * seconds) +
                       flutter * std::sin(2 * std::numbers::pi * flutterHz * seconds);
            },
            rate);
    };
}

Damage inverted() {
    return [](Samples& samples, unsigned) {
        for (float& sample : samples) sample = -sample;
    };
}

Damage levelOf(double gain) {
    return [gain](Samples& samples, unsigned) {
        // A gain that pushes past full scale flattens the peaks: 0.5 with gain 4 becomes 1, not 2.
        for (float& sample : samples)
            sample = std::clamp(static_cast<float>(sample * gain), -1.0f, 1.0f);
    };
}

Damage hum(double offset, double level, double hz) {
    // The sum is not clamped here; putSample clips it when the WAV holds integers.
    return [=](Samples& samples, unsigned rate) {
        for (std::size_t i = 0; i < samples.size(); ++i) {
            samples[i] +=
                static_cast<float>(offset + level * std::sin(2 * std::numbers::pi * hz *
                                                             static_cast<double>(i) / rate));
        }
    };
}

Damage lowPass(double hz) {
    return [hz](Samples& samples, unsigned rate) {
        // A second-order Butterworth section by the bilinear transform.
        const double omega = 2 * std::numbers::pi * hz / rate;
        // This is sin(omega) / 2Q with Q = sqrt(2) / 2, the Butterworth value. `hz` must lie below
        // half the rate, where the sine is positive.
        const double alpha = std::sin(omega) / (2 * std::numbers::sqrt2 / 2);
        const double a0 = 1 + alpha;
        // Dividing by a0 here and below spares a division per sample; a constant level passes
        // unchanged.
        const double b0 = (1 - std::cos(omega)) / 2 / a0;
        const double a1 = -2 * std::cos(omega) / a0;
        const double a2 = (1 - alpha) / a0;
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (float& sample : samples) {
            const double x = sample;
            const double y = b0 * x + 2 * b0 * x1 + b0 * x2 - a1 * y1 - a2 * y2;
            // The older value is moved on before the newer one replaces it; the other order would
            // lose a step of the filter's memory.
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            sample = static_cast<float>(y);
        }
    };
}

Damage noise(double sd, unsigned seed) {
    return [sd, seed](Samples& samples, unsigned) {
        // Seeded inside the closure, so that each use restarts the same sequence and a failing
        // test can be repeated.
        std::mt19937 random(seed);
        std::normal_distribution<double> gauss(0, sd);
        for (float& sample : samples) sample += static_cast<float>(gauss(random));
    };
}

Damage dropOuts(double everyMs, double lengthMs) {
    return [=](Samples& samples, unsigned rate) {
        // The period must come to at least one sample, as it divides below. At 44100 Hz, 10 ms is
        // 441 samples and 2 ms is 88; the first drop-out starts at sample 0.
        const auto every = static_cast<std::size_t>(everyMs * rate / 1000);
        const auto length = static_cast<std::size_t>(lengthMs * rate / 1000);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            if (i % every < length) samples[i] *= 0.25f;
        }
    };
}

Damage dropOutAt(double at, double lengthMs) {
    return [=](Samples& samples, unsigned rate) {
        const auto start = static_cast<std::size_t>(at * rate);
        const auto end =
            std::min(samples.size(), start + static_cast<std::size_t>(lengthMs * rate / 1000));
        // A start past the end of the recording leaves it unchanged, since `end` is never beyond
        // the last sample.
        for (std::size_t i = start; i < end; ++i) samples[i] *= 0.25f;
    };
}

Damage silenceAtStart(double seconds) {
    return [seconds](Samples& samples, unsigned rate) {
        samples.insert(samples.begin(), static_cast<std::size_t>(seconds * rate), 0.0f);
    };
}

float peakOf(const Samples& samples) {
    float peak = 0;
    for (const float sample : samples) peak = std::max(peak, std::fabs(sample));
    return peak;
}

WavBytes wavOf(const Samples& samples, unsigned rate, unsigned bits, bool floating,
               unsigned channels, unsigned channel, const Samples& other) {
    const unsigned frame = channels * bits / 8;
    const std::uint64_t data = samples.size() * frame;
    WavBytes wav{'R', 'I', 'F', 'F'};
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data chunk's head make 36.
    putNumber(wav, 36 + data, 4);
    for (const char c : std::string("WAVEfmt ")) wav.push_back(static_cast<std::uint8_t>(c));
    putNumber(wav, 16, 4);
    // Format tag 3 is IEEE float, 1 is integer PCM.
    putNumber(wav, floating ? 3 : 1, 2);
    putNumber(wav, channels, 2);
    putNumber(wav, rate, 4);
    putNumber(wav, std::uint64_t{rate} * frame, 4);
    putNumber(wav, frame, 2);
    putNumber(wav, bits, 2);
    for (const char c : std::string("data")) wav.push_back(static_cast<std::uint8_t>(c));
    putNumber(wav, data, 4);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // `other` fills every channel but `channel`; where it is shorter than `samples`, silence
        // stands in.
        const float theOther = i < other.size() ? other[i] : 0.0f;
        for (unsigned side = 0; side < channels; ++side) {
            putSample(wav, side == channel ? samples[i] : theOther, bits, floating);
        }
    }
    return wav;
}

// Only a view of the frames is taken, so the WAV's bytes must outlive this object.
MemoryFrames::MemoryFrames(std::span<const std::uint8_t> wav, const WavFormat& format,
                           std::size_t piece)
    : data_(wav.subspan(static_cast<std::size_t>(format.dataStart),
                        static_cast<std::size_t>(format.frames * format.frameSize))),
      piece_(piece) {}

std::span<const std::uint8_t> MemoryFrames::next() {
    // The last piece may be shorter, and then come empty ones: 10 bytes in pieces of 4 give 4, 4,
    // 2, 0.
    const std::size_t size = std::min(piece_, data_.size() - at_);
    const std::span<const std::uint8_t> piece = data_.subspan(at_, size);
    at_ += size;
    return piece;
}

namespace {

WavFormat formatOf(const WavBytes& wav, WavReadFault& fault) {
    WavFormat format;
    EXPECT_TRUE(readWavFormat(wav, wav.size(), format, fault)) << wavReadFaultReason(fault);
    return format;
}

}  // namespace

// Members are built in the order the class declares them, whatever this list says: fault_ and
// format_ must precede frames_, and frames_ must precede pulses_. `wav` must outlive the signal,
// as frames_ views it.
HeardSignal::HeardSignal(const WavBytes& wav, std::size_t piece, WavChannel channel)
    : format_(formatOf(wav, fault_)),
      frames_(wav, format_, piece),
      pulses_(frames_, format_, channel) {}

std::vector<TapeEntry> filesHeard(const WavBytes& wav, WavChannel channel) {
    // An odd piece size, so that frames are cut between pieces.
    HeardSignal signal(wav, 65537, channel);
    if (!signal.formatRead()) return {};
    // Each stage is built on the one before, so signal and records must live as long as files is
    // read.
    RecordDecoder records(signal.pulses());
    TapeFiles files(records);
    std::vector<TapeEntry> heard;
    for (TapeEntry file; files.next(file);) heard.push_back(std::move(file));
    return heard;
}
