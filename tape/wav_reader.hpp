// A recording in a WAV file, read as a tape: the RIFF chunks that say how its samples
// are stored, and the samples of its data chunk turned into one channel of floating
// values, -1 to 1 for full scale. Read: PCM of 8 (unsigned), 16, 24 or 32 bits and
// IEEE float of 32 or 64 bits, plain or in the extensible format, mono or stereo, at
// 8000 Hz or more. Nothing here does I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The fewest samples a second a recording is read at.
inline constexpr unsigned WAV_MIN_RATE = 8000;
// The most samples a second: past it a rate is a damaged header rather than a sound.
inline constexpr unsigned WAV_MAX_RATE = 768000;
// The bytes of a WAV's start that hold its format and the start of its data chunk:
// chunks before the data that reach past it are refused.
inline constexpr std::size_t WAV_HEAD_LIMIT = std::size_t{1} << 20;

enum class WavEncoding { Integer, Float };

// How the samples of a recording are stored, and where.
struct WavFormat {
    WavEncoding encoding = WavEncoding::Integer;
    unsigned channels = 1;        // 1 or 2
    unsigned rate = 0;            // frames a second
    unsigned bits = 0;            // of a sample: 8, 16, 24, 32 or 64
    unsigned frameSize = 0;       // bytes of a frame, its samples of every channel
    std::uint64_t dataStart = 0;  // of the data chunk's samples, from the file's start
    std::uint64_t frames = 0;     // whole frames the file holds
};

// The channel a stereo recording is read from: one of them, their mean, or the
// louder (as louderChannel tells it).
enum class WavChannel { Louder, Left, Right, Mix };

// Why no sound can be read from a WAV, and what it names: `form` (its four bytes
// as they are) for another RIFF type; `tag` for an encoding not read; `bits` for a
// sample size not read; `channels`, `rate`, `frameSize` for those not read or not
// agreeing; `size` for a fmt chunk too short.
enum class WavReadFaultKind {
    None,
    Rf64,              // an RF64 file, the WAV of over 4 GiB
    NotRiff,           // no "RIFF" at the start
    NotWave,           // a RIFF file of another type
    PcmBits,           // PCM of a size other than 8, 16, 24 or 32 bits
    FloatBits,         // float of a size other than 32 or 64 bits
    Encoding,          // an encoding of `tag` other than PCM or float
    ShortFormat,       // a fmt chunk under 16 bytes
    NoSubFormat,       // the extensible format without its sub-format
    Channels,          // other than 1 or 2 channels
    Rate,              // a rate outside WAV_MIN_RATE to WAV_MAX_RATE
    Inconsistent,      // a frame size that is not that of its channels and bits
    DataBeforeFormat,  // the data chunk before any fmt chunk
    DataPastHead,      // no data chunk within the WAV_HEAD_LIMIT first bytes
    NoFormat,          // no fmt chunk
    NoData,            // no data chunk
};
struct WavReadFault {
    WavReadFaultKind kind = WavReadFaultKind::None;
    std::string form;
    unsigned tag = 0;
    unsigned bits = 0;
    unsigned channels = 0;
    unsigned rate = 0;
    unsigned frameSize = 0;
    unsigned size = 0;
};

// True when `start` begins as a WAV does: "RIFF", a size, "WAVE".
bool looksLikeWav(std::span<const std::uint8_t> start);

// Reads the format of the WAV whose first bytes are `start` (at most WAV_HEAD_LIMIT,
// or the whole file when shorter) and whose size is `fileSize` bytes. A data chunk
// whose size is 0, 0xFFFFFFFF or past the end of the file (a recording still being
// written, or cut short) is taken to the end of the file, in whole frames. False,
// with what the file is in `fault`, for any file no sound of it can be read from:
// another RIFF type, a compressed or unknown encoding, another sample size, more
// than 2 channels, a rate below 8000 Hz, no format or no data chunk.
bool readWavFormat(std::span<const std::uint8_t> start, std::uint64_t fileSize, WavFormat& format,
                   WavReadFault& fault);

// Appends to `samples` one value for each whole frame of `frames` (samples stored as
// `format` says), of `channel` (Left, Right or Mix; a mono recording is read as it
// is), full scale being -1 to 1.
void appendSamples(std::span<const std::uint8_t> frames, const WavFormat& format,
                   WavChannel channel, std::vector<float>& samples);

// The level of each channel of a stereo recording, as it is read: sums of its
// samples and of their squares.
struct ChannelLevels {
    double sums[2] = {0, 0};
    double squares[2] = {0, 0};
    std::uint64_t frames = 0;
};

// Adds the whole frames of stereo `frames` to `levels`.
void addChannelLevels(std::span<const std::uint8_t> frames, const WavFormat& format,
                      ChannelLevels& levels);

// The channel of the larger spread about its mean (the louder signal, whatever its
// offset): Left or Right, Left when they are alike.
WavChannel louderChannel(const ChannelLevels& levels);
