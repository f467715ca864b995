// The pulses of a recorded tape: the samples of a WAV made into the half-periods of
// its signal, which the record decoder reads as it reads a .cdt's. A cassette deck
// adds what a .cdt never holds, and the pulses are found through it:
// - the offset and the hum of the deck and the sound card, taken off by a high-pass
//   filter far below the slowest bit;
// - the hiss, which a low-pass filter above the fastest bit's tone cuts down;
// - the level, anything from a whisper to clipped, and its drop-outs: a pulse ends
//   where the filtered signal crosses zero, counted once it has gone past a margin
//   that follows the signal's own recent peaks, so that neither the hiss near a
//   crossing nor a quieter stretch of tape adds or loses a pulse;
// - either polarity: a bit is two pulses, whichever comes first.
// A crossing's time is found between samples, so that pulses keep their length at
// any rate. A stretch with no crossing for longer than TAPE_SILENCE_MS is a silence.
// Nothing here does I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tape/tape_pulses.hpp"
#include "tape/wav_reader.hpp"

// The longest pulse, in ms: any longer stretch without a crossing is a silence.
inline constexpr std::uint32_t TAPE_SILENCE_MS = 20;
// The length of sound a stereo recording's louder channel is told from, in seconds.
inline constexpr unsigned LOUDER_SECONDS = 60;

// The pulses of samples fed one piece after another.
class PulseFinder {
  public:
    explicit PulseFinder(unsigned rate);
    // Feeds the next `samples`, full scale -1 to 1; the runs they end (as
    // PulseSource gives them, but one pulse a run) are appended to `pulses`.
    void feed(std::span<const float> samples, std::vector<TapePulse>& pulses);
    // Ends the signal: what follows the last crossing, a pulse or a silence.
    void finish(std::vector<TapePulse>& pulses);

  private:
    void crossing(double at, std::vector<TapePulse>& pulses);

    double tstatesPerSample_;
    // High-pass filter (first order).
    float highGain_;
    float lastInput_ = 0;
    float highOut_ = 0;
    // Low-pass filter: two sections of second order.
    struct Section {
        float b0, b1, b2, a1, a2;
        float z1 = 0, z2 = 0;
        float run(float input);
    };
    Section low_[2];
    std::vector<float> filtered_;  // the piece being fed, through the filters
    float decay_;                  // of the peak level, a sample
    float peak_ = 0;               // the recent peak of the filtered signal
    float last_ = 0;               // the filtered signal's last sample
    bool high_ = false;            // the side of zero counted last
    double zeroAt_ = 0;            // where it crossed zero last, in samples
    std::uint64_t sample_ = 0;     // samples fed so far
    std::uint64_t lastEnd_ = 0;    // the end of the last pulse given, in T-states
};

// The data chunk of a recording, piece after piece.
class FrameSource {
  public:
    virtual ~FrameSource() = default;
    // The next bytes of the samples, a piece at most as large as the source likes,
    // not cut at frames; empty at their end.
    virtual std::span<const std::uint8_t> next() = 0;
    // Reads again from the first byte of the samples.
    virtual void rewind() = 0;
};

// The signal of a recording as runs of pulses, read as it comes: what is kept is
// the pulses of one piece of samples.
class WavPulses final : public PulseSource {
  public:
    // `channel` Louder: the louder of a stereo recording's channels over its first
    // LOUDER_SECONDS (louderChannel), measured before the first pulse.
    WavPulses(FrameSource& frames, const WavFormat& format, WavChannel channel);
    bool next(TapePulse& run) override;
    void rewind() override;
    // The channel read: Left, Right or Mix (Left for mono).
    WavChannel channel();
    // The T-states of the signal given so far, from the start of the recording.
    std::uint64_t clock() const { return clock_; }

  private:
    void chooseChannel();
    // Reads and finds pulses until some are there; false at the end.
    bool findMore();

    FrameSource& frames_;
    WavFormat format_;
    WavChannel channel_;
    bool chosen_ = false;
    PulseFinder finder_;
    std::vector<std::uint8_t> partial_;  // the start of a frame cut between pieces
    std::vector<float> samples_;
    std::vector<TapePulse> found_;
    std::size_t given_ = 0;
    bool ended_ = false;
    std::uint64_t clock_ = 0;
};
