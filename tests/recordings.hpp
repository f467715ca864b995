// Recordings of gorbel's own tapes as a cassette deck and a sound card would give
// them: the tape rendered as gorbel writes its WAVs, then played slow or fast, with
// wow and flutter, hum, hiss, a dull head, drop-outs, and stored in any of the
// formats a sound card's software writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "tape/cpc_tape.hpp"
#include "tape/wav_reader.hpp"
#include "tape/wav_signal.hpp"

using Samples = std::vector<float>;
using WavBytes = std::vector<std::uint8_t>;

// The sound of a tape as gorbel renders it (--wav, 44100 Hz), full scale -1 to 1.
Samples renderedTape(const std::vector<std::uint8_t>& cdt, unsigned rate = 44100);

// A tape of `files` at `speed`, as --put writes it.
std::vector<std::uint8_t> tapeOf(const std::vector<TapeFile>& files, TapeSpeed speed);

// What is done to the sound on its way from the tape to the file.
using Damage = std::function<void(Samples& samples, unsigned rate)>;

Damage playedAt(double speed);  // the deck runs `speed` times nominal
Damage wowAndFlutter(double wow, double wowHz, double flutter, double flutterHz);
Damage inverted();                                   // the other polarity
Damage levelOf(double gain);                         // clipped at full scale
Damage hum(double offset, double level, double hz);  // DC offset and mains hum
Damage lowPass(double hz);                           // second order
Damage noise(double sd, unsigned seed = 1);          // Gaussian, sd of full scale
// Every `everyMs`, `lengthMs` at a quarter of the level.
Damage dropOuts(double everyMs, double lengthMs);
// One drop-out of `lengthMs` at a quarter of the level, `at` seconds in.
Damage dropOutAt(double at, double lengthMs);
// `samples` of silence.
Damage silenceAtStart(double seconds);

// The peak of `samples`.
float peakOf(const Samples& samples);

// The samples as a WAV: PCM of `bits` (8, 16, 24 or 32) or IEEE float (`floating`, 32
// or 64 bits), `channels` 1 or 2; a stereo file holds `samples` on `channel` (0 left,
// 1 right) and `other` on the other.
WavBytes wavOf(const Samples& samples, unsigned rate, unsigned bits = 16, bool floating = false,
               unsigned channels = 1, unsigned channel = 0, const Samples& other = {});

// The files that gorbel reads from the WAV `wav`, every one as it is listed. Fails the
// test when the format is refused.
std::vector<TapeEntry> filesHeard(const WavBytes& wav, WavChannel channel = WavChannel::Louder);

// Frames of a WAV held in memory, given in pieces of `piece` bytes.
class MemoryFrames final : public FrameSource {
  public:
    MemoryFrames(std::span<const std::uint8_t> wav, const WavFormat& format, std::size_t piece);
    std::span<const std::uint8_t> next() override;
    void rewind() override { at_ = 0; }

  private:
    std::span<const std::uint8_t> data_;
    std::size_t piece_;
    std::size_t at_ = 0;
};

// The pulses that gorbel hears in the WAV `wav` (which outlives it), its frames read
// in pieces of `piece` bytes. Fails the test when the format is refused, and hears
// nothing then.
class HeardSignal {
  public:
    HeardSignal(const WavBytes& wav, std::size_t piece, WavChannel channel = WavChannel::Louder);
    bool formatRead() const { return fault_.kind == WavReadFaultKind::None; }
    WavPulses& pulses() { return pulses_; }

  private:
    WavReadFault fault_;
    WavFormat format_;
    MemoryFrames frames_;
    WavPulses pulses_;
};
