// A tape's signal as a WAV: 8-bit unsigned mono PCM, a square wave at full scale
// whose level changes at each pulse (0x00 and 0xFF, the least and the most a
// sample holds, for the most margin over the noise of a line or a cable),
// silences at the middle level 0x80. Each
// pulse ends on the sample nearest its true end, so that rounding is carried from
// pulse to pulse and the mean length stays true. The WAV is made a piece at a time,
// as it is written out, so that a WAV of any length takes the memory of one piece.
// Nothing here does I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tape/tape_pulses.hpp"

inline constexpr std::uint8_t WAV_LOW = 0x00;
inline constexpr std::uint8_t WAV_HIGH = 0xFF;
inline constexpr std::uint8_t WAV_SILENCE = 0x80;
// The most samples a WAV is made of: 1 GiB, over 6 hours at 44100 Hz.
inline constexpr std::uint64_t WAV_MAX_SAMPLES = 1ull << 30;
// The most bytes of a piece of the WAV.
inline constexpr std::size_t WAV_PIECE_SIZE = std::size_t{64} * 1024;

// True for the rates a WAV is rendered at: 44100, 48000 and 22050 Hz.
bool isWavRate(unsigned rate);

// Why a WAV is not rendered: its `rate` is none of isWavRate's, or it would hold
// more than WAV_MAX_SAMPLES samples.
enum class WavFaultKind { None, Rate, TooLong };
struct WavFault {
    WavFaultKind kind = WavFaultKind::None;
    unsigned rate = 0;
};

// The WAV of a signal, header included, made as it is asked for.
class WavRender {
  public:
    // Renders `signal`, which must live as long as the render, at `rate`.
    WavRender(PulseSource& signal, unsigned rate);

    // Measures the signal, once and before the first piece: false, with the fault,
    // when `rate` is none of isWavRate's or the WAV would hold more than
    // WAV_MAX_SAMPLES samples, so that a WAV too long is refused before a byte of
    // it is made.
    bool measure(WavFault& fault);

    // The next piece of the WAV, the header first, at most WAV_PIECE_SIZE bytes, valid
    // until the next call; empty once the whole WAV is given.
    std::span<const std::uint8_t> next();

  private:
    // Goes on to the next run of the signal that holds a sample; false at its end.
    bool nextRun();
    // Adds to the piece the samples of the run up to its end, or `room` of them.
    void addSamples(std::size_t room);

    PulseSource& signal_;
    unsigned rate_;
    std::uint64_t samples_ = 0;  // of the whole WAV
    bool headerGiven_ = false;
    std::vector<std::uint8_t> piece_;
    TapePulse run_{};
    bool inRun_ = false;
    std::uint64_t runClock_ = 0;  // T-states from the start of the signal to the run's
    std::uint64_t sample_ = 0;    // the next sample to make
    std::uint64_t runEnd_ = 0;    // the sample after the run's last
    bool high_ = false;           // the level of the last pulse before the run
};
