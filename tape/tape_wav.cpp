#include "tape/tape_wav.hpp"

#include <string_view>

#include "tape/cdt_container.hpp"

namespace {

constexpr std::size_t WAV_HEADER_SIZE = 44;

void putText(std::vector<std::uint8_t>& bytes, std::string_view text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
}

void putNumber(std::vector<std::uint8_t>& bytes, std::uint32_t value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void putHeader(std::vector<std::uint8_t>& wav, unsigned rate, std::uint32_t samples) {
    putText(wav, "RIFF");
    putNumber(wav, static_cast<std::uint32_t>(WAV_HEADER_SIZE - 8 + samples), 4);
    putText(wav, "WAVEfmt ");
    putNumber(wav, 16, 4);    // the size of the format chunk
    putNumber(wav, 1, 2);     // PCM
    putNumber(wav, 1, 2);     // mono
    putNumber(wav, rate, 4);  // samples a second
    putNumber(wav, rate, 4);  // bytes a second
    putNumber(wav, 1, 2);     // bytes a sample
    putNumber(wav, 8, 2);     // bits a sample
    putText(wav, "data");
    putNumber(wav, samples, 4);
}

// The number of samples from the start to `clock` T-states, to the nearest.
std::uint64_t sampleAt(std::uint64_t clock, unsigned rate) {
    return (clock * rate + TAPE_CLOCK_HZ / 2) / TAPE_CLOCK_HZ;
}

// The length of `signal` in T-states, or false when over `limit`.
bool totalLength(PulseSource& signal, std::uint64_t limit, std::uint64_t& total) {
    total = 0;
    for (TapePulse run; signal.next(run);) {
        if (run.length > 0 && run.count > (limit - total) / run.length) return false;
        total += run.length * run.count;
    }
    return true;
}

// The first clock, in T-states from the start, whose nearest sample is past `sample`.
std::uint64_t clockPast(std::uint64_t sample, unsigned rate) {
    return ((sample + 1) * TAPE_CLOCK_HZ - TAPE_CLOCK_HZ / 2 + rate - 1) / rate;
}

// Appends the samples of `run`, which starts `clock` T-states in; `high` is the
// level of the pulse before it, then of its last pulse. Each pulse fills the samples
// up to the one nearest its end.
void addRun(std::vector<std::uint8_t>& wav, const TapePulse& run, std::uint64_t clock,
            unsigned rate, bool& high) {
    const std::uint64_t from = sampleAt(clock, rate);
    const std::uint64_t to = sampleAt(clock + std::uint64_t{run.length} * run.count, rate);
    if (run.silence) {
        wav.insert(wav.end(), to - from, WAV_SILENCE);
        return;
    }
    if (run.count <= to - from) {
        for (std::uint64_t i = 0; i < run.count; ++i) {
            const std::uint64_t start = sampleAt(clock, rate);
            clock += run.length;
            high = !high;
            wav.insert(wav.end(), sampleAt(clock, rate) - start, high ? WAV_HIGH : WAV_LOW);
        }
        return;
    }
    // Pulses shorter than a sample, as a tone of any length may hold: the work goes
    // by samples, each one at the level of the pulse that fills it, the first pulse
    // to end at or after the clock where the sample is passed.
    for (std::uint64_t sample = from; sample < to; ++sample) {
        const std::uint64_t pulse = (clockPast(sample, rate) - clock + run.length - 1) / run.length;
        wav.push_back(high != (pulse % 2 == 1) ? WAV_HIGH : WAV_LOW);
    }
    if (run.count % 2 == 1) high = !high;
}

}  // namespace

bool isWavRate(unsigned rate) { return rate == 44100 || rate == 48000 || rate == 22050; }

bool pulsesToWav(const std::vector<TapePulse>& pulses, unsigned rate,
                 std::vector<std::uint8_t>& wav, std::string& reason) {
    PulseList signal(pulses);
    return pulsesToWav(signal, rate, wav, reason);
}

bool pulsesToWav(PulseSource& signal, unsigned rate, std::vector<std::uint8_t>& wav,
                 std::string& reason) {
    std::uint64_t total = 0;
    signal.rewind();
    if (!totalLength(signal, WAV_MAX_SAMPLES * TAPE_CLOCK_HZ / rate, total)) {
        reason = "son de plus de 2^30 échantillons/audio of more than 2^30 samples";
        return false;
    }
    std::vector<std::uint8_t> made;
    made.reserve(WAV_HEADER_SIZE + sampleAt(total, rate));
    putHeader(made, rate, static_cast<std::uint32_t>(sampleAt(total, rate)));
    std::uint64_t clock = 0;
    bool high = false;
    signal.rewind();
    for (TapePulse run; signal.next(run);) {
        addRun(made, run, clock, rate, high);
        clock += std::uint64_t{run.length} * run.count;
    }
    wav = std::move(made);
    return true;
}

bool tapeToWav(std::span<const std::uint8_t> tape, unsigned rate, std::vector<std::uint8_t>& wav,
               std::string& reason) {
    if (!isWavRate(rate)) {
        reason = "fréquence " + std::to_string(rate) + " Hz : 44100, 48000 ou 22050/rate " +
                 std::to_string(rate) + " Hz: 44100, 48000 or 22050";
        return false;
    }
    if (!checkCdt(tape, reason)) return false;
    CdtSignal signal(tape);
    return pulsesToWav(signal, rate, wav, reason);
}
