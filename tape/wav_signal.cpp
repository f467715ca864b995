#include "tape/wav_signal.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Below the slowest bit's tone (a one-bit at 1000 baud, 750 Hz, played 15 % slow)
// by far: a first-order filter never adds a crossing to a square wave.
constexpr double HIGH_PASS_HZ = 100;
// Above the fastest bit's tone (a zero-bit at 2000 baud, 3 kHz, played 15 % fast),
// and no higher than the rate allows.
constexpr double LOW_PASS_HZ = 4000;
constexpr double LOW_PASS_MOST = 0.42;  // of the rate
// The margin past zero that counts a crossing, as a part of the recent peak level,
// and how fast that level follows a quieter signal: within a fraction of a pulse, and
// low enough that a drop-out to a quarter of the level, where the filtered signal
// rings about zero as it falls, is counted at its first crossing and no later one.
constexpr float MARGIN = 0.15f;
constexpr double PEAK_DECAY_MS = 0.7;
// The smallest margin: below it, a signal is the last bit of a converter's noise.
constexpr float LEAST_MARGIN = 1.0f / 65536;
// The Q of the two sections of a fourth-order Butterworth filter.
constexpr double BUTTERWORTH_Q[2] = {0.5411961, 1.3065630};

}  // namespace

float PulseFinder::Section::run(float input) {
    // Transposed direct form II.
    const float output = b0 * input + z1;
    z1 = b1 * input - a1 * output + z2;
    z2 = b2 * input - a2 * output;
    return output;
}

PulseFinder::PulseFinder(unsigned rate)
    : tstatesPerSample_(static_cast<double>(TAPE_CLOCK_HZ) / rate),
      highGain_(static_cast<float>(1.0 / (1.0 + 2 * std::numbers::pi * HIGH_PASS_HZ / rate))),
      decay_(static_cast<float>(std::exp(-1000.0 / (PEAK_DECAY_MS * rate)))) {
    const double cutoff = std::min(LOW_PASS_HZ, LOW_PASS_MOST * rate);
    const double omega = 2 * std::numbers::pi * cutoff / rate;
    for (std::size_t i = 0; i < 2; ++i) {
        const double alpha = std::sin(omega) / (2 * BUTTERWORTH_Q[i]);
        const double a0 = 1 + alpha;
        const double b = (1 - std::cos(omega)) / 2 / a0;
        low_[i] = {static_cast<float>(b), static_cast<float>(2 * b), static_cast<float>(b),
                   static_cast<float>(-2 * std::cos(omega) / a0),
                   static_cast<float>((1 - alpha) / a0)};
    }
}

void PulseFinder::feed(std::span<const float> samples, std::vector<TapePulse>& pulses) {
    // The filters first, in a loop of their own that the processor runs ahead in,
    // their state in locals that no store to the output can alias; then the crossings.
    filtered_.resize(samples.size());
    float highOut = highOut_;
    float lastInput = lastInput_;
    Section first = low_[0];
    Section second = low_[1];
    const float highGain = highGain_;
    float* out = filtered_.data();
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const float input = samples[i];
        // A pole just inside the unit circle: y[n] = g (y[n-1] + x[n] - x[n-1]).
        highOut = highGain * (highOut + input - lastInput);
        lastInput = input;
        out[i] = second.run(first.run(highOut));
    }
    highOut_ = highOut;
    lastInput_ = lastInput;
    low_[0] = first;
    low_[1] = second;
    float peak = peak_;
    float last = last_;
    bool high = high_;
    double zeroAt = zeroAt_;
    const float decay = decay_;
    auto at = static_cast<double>(sample_);
    for (const float value : filtered_) {
        peak = std::max(std::fabs(value), peak * decay);
        if ((value < 0) == high && (last < 0) != (value < 0)) {
            // Crossed zero towards the other side: between the two samples.
            zeroAt = at - 1 + static_cast<double>(last / (last - value));
        }
        const float margin = std::max(peak * MARGIN, LEAST_MARGIN);
        if (high ? value < -margin : value > margin) {
            high = !high;
            crossing(zeroAt > at - 1 ? zeroAt : at, pulses);
        }
        last = value;
        at += 1;
    }
    peak_ = peak;
    last_ = last;
    high_ = high;
    zeroAt_ = zeroAt;
    sample_ += samples.size();
}

void PulseFinder::crossing(double at, std::vector<TapePulse>& pulses) {
    const auto end =
        static_cast<std::uint64_t>(std::llround(std::max(at, 0.0) * tstatesPerSample_));
    if (end <= lastEnd_) return;
    const std::uint64_t length = end - lastEnd_;
    lastEnd_ = end;
    if (length > std::uint64_t{TAPE_SILENCE_MS} * TSTATES_PER_MS) {
        addSilence(pulses, length);
    } else {
        pulses.push_back({static_cast<std::uint32_t>(length), 1, false});
    }
}

void PulseFinder::finish(std::vector<TapePulse>& pulses) {
    const auto end =
        static_cast<std::uint64_t>(std::llround(static_cast<double>(sample_) * tstatesPerSample_));
    if (end > lastEnd_) addSilence(pulses, end - lastEnd_);
    lastEnd_ = end;
}

WavPulses::WavPulses(FrameSource& frames, const WavFormat& format, WavChannel channel)
    : frames_(frames),
      format_(format),
      channel_(format.channels == 1 ? WavChannel::Left : channel),
      finder_(format.rate) {}

WavChannel WavPulses::channel() {
    chooseChannel();
    return channel_;
}

void WavPulses::chooseChannel() {
    if (chosen_) return;
    chosen_ = true;
    if (channel_ != WavChannel::Louder) return;
    ChannelLevels levels;
    const std::uint64_t bytes = std::uint64_t{LOUDER_SECONDS} * format_.rate * format_.frameSize;
    std::uint64_t read = 0;
    std::vector<std::uint8_t> piece;
    for (std::span<const std::uint8_t> next; read < bytes && !(next = frames_.next()).empty();) {
        piece.insert(piece.end(), next.begin(), next.end());
        read += next.size();
        const std::size_t whole = piece.size() - piece.size() % format_.frameSize;
        addChannelLevels(std::span(piece).first(whole), format_, levels);
        piece.erase(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(whole));
    }
    channel_ = louderChannel(levels);
    frames_.rewind();
}

bool WavPulses::findMore() {
    found_.clear();
    given_ = 0;
    while (found_.empty() && !ended_) {
        const std::span<const std::uint8_t> next = frames_.next();
        samples_.clear();
        if (next.empty()) {
            ended_ = true;
            finder_.finish(found_);
            break;
        }
        std::span<const std::uint8_t> whole = next;
        if (!partial_.empty()) {
            const std::size_t wanted = format_.frameSize - partial_.size();
            const std::size_t taken = std::min(wanted, next.size());
            partial_.insert(partial_.end(), next.begin(),
                            next.begin() + static_cast<std::ptrdiff_t>(taken));
            whole = next.subspan(taken);
            if (partial_.size() == format_.frameSize) {
                appendSamples(partial_, format_, channel_, samples_);
                partial_.clear();
            }
        }
        const std::size_t cut = whole.size() % format_.frameSize;
        appendSamples(whole.first(whole.size() - cut), format_, channel_, samples_);
        partial_.insert(partial_.end(), whole.end() - static_cast<std::ptrdiff_t>(cut),
                        whole.end());
        finder_.feed(samples_, found_);
    }
    return !found_.empty();
}

bool WavPulses::next(TapePulse& run) {
    chooseChannel();
    if (given_ == found_.size() && !findMore()) return false;
    run = found_[given_++];
    // Pulses of one length make one run, as every source gives them.
    while (!run.silence) {
        if (given_ == found_.size() && !findMore()) break;
        const TapePulse& after = found_[given_];
        if (after.silence || after.length != run.length) break;
        run.count += after.count;
        ++given_;
    }
    clock_ += std::uint64_t{run.length} * run.count;
    return true;
}

void WavPulses::rewind() {
    frames_.rewind();
    finder_ = PulseFinder(format_.rate);
    partial_.clear();
    found_.clear();
    given_ = 0;
    ended_ = false;
    clock_ = 0;
}
