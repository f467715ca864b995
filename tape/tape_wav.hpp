// A tape's signal as a WAV: 8-bit unsigned mono PCM, a square wave whose level
// changes at each pulse (0x20 and 0xE0), silences at the middle level 0x80. Each
// pulse ends on the sample nearest its true end, so that rounding is carried from
// pulse to pulse and the mean length stays true. Nothing here does I/O.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tape/tape_pulses.hpp"

inline constexpr std::uint8_t WAV_LOW = 0x20;
inline constexpr std::uint8_t WAV_HIGH = 0xE0;
inline constexpr std::uint8_t WAV_SILENCE = 0x80;
// The most samples a WAV is made of: 1 GiB, over 6 hours at 44100 Hz.
inline constexpr std::uint64_t WAV_MAX_SAMPLES = 1ull << 30;

// True for the rates a WAV is rendered at: 44100, 48000 and 22050 Hz.
bool isWavRate(unsigned rate);

// The WAV of `signal`, or of `pulses`, at `rate` (isWavRate), header included.
// False, with the reason, when it would hold more than WAV_MAX_SAMPLES samples.
bool pulsesToWav(PulseSource& signal, unsigned rate, std::vector<std::uint8_t>& wav,
                 std::string& reason);
bool pulsesToWav(const std::vector<TapePulse>& pulses, unsigned rate,
                 std::vector<std::uint8_t>& wav, std::string& reason);

// The WAV of the .cdt `tape` at `rate`. False, with the reason, when `tape` is no
// .cdt (checkCdt), `rate` is none of isWavRate's, or the WAV would be too long.
bool tapeToWav(std::span<const std::uint8_t> tape, unsigned rate, std::vector<std::uint8_t>& wav,
               std::string& reason);
