#include "tape/tape_wav.hpp"

#include <algorithm>
#include <string_view>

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

}  // namespace

bool isWavRate(unsigned rate) { return rate == 44100 || rate == 48000 || rate == 22050; }

WavRender::WavRender(PulseSource& signal, unsigned rate) : signal_(signal), rate_(rate) {}

bool WavRender::measure(WavFault& fault) {
    if (!isWavRate(rate_)) {
        fault = {WavFaultKind::Rate, rate_};
        return false;
    }
    std::uint64_t total = 0;
    signal_.rewind();
    if (!totalLength(signal_, WAV_MAX_SAMPLES * TAPE_CLOCK_HZ / rate_, total)) {
        fault = {WavFaultKind::TooLong, rate_};
        return false;
    }
    samples_ = sampleAt(total, rate_);
    signal_.rewind();
    piece_.reserve(WAV_PIECE_SIZE);
    return true;
}

std::span<const std::uint8_t> WavRender::next() {
    piece_.clear();
    if (!headerGiven_) {
        putHeader(piece_, rate_, static_cast<std::uint32_t>(samples_));
        headerGiven_ = true;
    }
    while (piece_.size() < WAV_PIECE_SIZE && nextRun()) addSamples(WAV_PIECE_SIZE - piece_.size());
    return piece_;
}

bool WavRender::nextRun() {
    while (sample_ == runEnd_) {
        if (inRun_) {
            // A run's pulses change the level whether or not they fill a sample.
            if (!run_.silence && run_.count % 2 == 1) high_ = !high_;
            runClock_ += std::uint64_t{run_.length} * run_.count;
            inRun_ = false;
        }
        if (!signal_.next(run_)) return false;
        inRun_ = true;
        runEnd_ = sampleAt(runClock_ + std::uint64_t{run_.length} * run_.count, rate_);
    }
    return true;
}

void WavRender::addSamples(std::size_t room) {
    const std::uint64_t end = std::min<std::uint64_t>(runEnd_, sample_ + room);
    if (run_.silence) {
        piece_.insert(piece_.end(), end - sample_, WAV_SILENCE);
        sample_ = end;
        return;
    }
    while (sample_ < end) {
        // A sample takes the level of the first pulse to end at or after the clock
        // where the sample is passed (the pulses counted from the run's start), and
        // so do the samples up to the one nearest that pulse's end; pulses shorter
        // than a sample thus give one sample each, at most.
        const std::uint64_t pulse =
            (clockPast(sample_, rate_) - runClock_ + run_.length - 1) / run_.length;
        const std::uint64_t pulseEnd =
            std::min(end, sampleAt(runClock_ + pulse * run_.length, rate_));
        piece_.insert(piece_.end(), pulseEnd - sample_,
                      high_ != (pulse % 2 == 1) ? WAV_HIGH : WAV_LOW);
        sample_ = pulseEnd;
    }
}
