/*
 * Finds out from a WAV's first bytes how its samples are stored and where, then turns raw frames
 * into floats or per-channel levels. readWavFormat walks the chunks, and the format it fills in
 * drives the rest: appendSamples and addChannelLevels take their strides from it and decode
 * through sampleOf, apart from one fast loop for 16-bit PCM. It has to succeed first, because the
 * later functions divide by frameSize and trust the bits and channels without checking them again.
 * For a stereo recording, addChannelLevels gathers sums over as many pieces as the caller likes
 * and louderChannel then picks a side.
 */
#include "tape/wav_reader.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

using ByteView = std::span<const std::uint8_t>;

constexpr std::size_t RIFF_HEADER_SIZE = 12;
constexpr std::size_t CHUNK_HEADER_SIZE = 8;
constexpr std::size_t FORMAT_SIZE = 16;
// The extensible format: its size, and where its sub-format's tag lies.
constexpr std::size_t EXTENSIBLE_SIZE = 40;
// Counted from the start of the chunk's body, past its 8-byte header. Only the first two bytes of
// the sub-format are read, as they hold the same tag a plain format would.
constexpr std::size_t SUBFORMAT_OFFSET = 24;

constexpr unsigned TAG_PCM = 0x0001;
constexpr unsigned TAG_FLOAT = 0x0003;
constexpr unsigned TAG_EXTENSIBLE = 0xFFFE;
// A data size that writers leave when they cannot go back to fill it in.
constexpr std::uint32_t SIZE_UNKNOWN = 0xFFFFFFFF;

// Little-endian, so it goes from the last byte down: 44 AC 00 00 gives 0xAC44, 44100. It checks no
// bounds, so the caller makes sure that `at + size` lies within `bytes`, and `size` is at most 4.
std::uint32_t number(ByteView bytes, std::size_t at, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t i = size; i-- > 0;) value = value << 8 | bytes[at + i];
    return value;
}

// Bytes too few to hold the id compare as false, so callers need no length check of their own
// before it.
bool isId(ByteView bytes, std::size_t at, std::string_view id) {
    return bytes.size() >= at + id.size() &&
           std::memcmp(bytes.data() + at, id.data(), id.size()) == 0;
}

// Refuses a WAV for `kind`, the data it names already in `fault`.
bool refuse(WavReadFault& fault, WavReadFaultKind kind) {
    fault.kind = kind;
    return false;
}

// The tag and bits go into `fault` before any test, so each refusal below can name them.
bool takeEncoding(unsigned tag, unsigned bits, WavFormat& format, WavReadFault& fault) {
    fault.tag = tag;
    fault.bits = bits;
    if (tag == TAG_PCM) {
        format.encoding = WavEncoding::Integer;
        if (bits == 8 || bits == 16 || bits == 24 || bits == 32) return true;
        return refuse(fault, WavReadFaultKind::PcmBits);
    }
    if (tag == TAG_FLOAT) {
        format.encoding = WavEncoding::Float;
        if (bits == 32 || bits == 64) return true;
        return refuse(fault, WavReadFaultKind::FloatBits);
    }
    return refuse(fault, WavReadFaultKind::Encoding);
}

// Reads the fmt chunk's `body` into `format`.
bool takeFormat(ByteView body, WavFormat& format, WavReadFault& fault) {
    if (body.size() < FORMAT_SIZE) {
        fault.size = static_cast<unsigned>(body.size());
        return refuse(fault, WavReadFaultKind::ShortFormat);
    }
    unsigned tag = number(body, 0, 2);
    format.channels = number(body, 2, 2);
    format.rate = number(body, 4, 4);
    format.frameSize = number(body, 12, 2);
    format.bits = number(body, 14, 2);
    if (tag == TAG_EXTENSIBLE) {
        if (body.size() < EXTENSIBLE_SIZE) {
            return refuse(fault, WavReadFaultKind::NoSubFormat);
        }
        tag = number(body, SUBFORMAT_OFFSET, 2);
    }
    if (!takeEncoding(tag, format.bits, format, fault)) return false;
    fault.channels = format.channels;
    fault.rate = format.rate;
    fault.frameSize = format.frameSize;
    if (format.channels != 1 && format.channels != 2) {
        return refuse(fault, WavReadFaultKind::Channels);
    }
    if (format.rate < WAV_MIN_RATE || format.rate > WAV_MAX_RATE) {
        return refuse(fault, WavReadFaultKind::Rate);
    }
    // With 1 or 2 channels and at least 8 bits by now, a frame size that passes is never 0, so
    // later divisions by it hold. 16-bit stereo must give 2 * 16 / 8 = 4.
    if (format.frameSize != format.channels * format.bits / 8) {
        return refuse(fault, WavReadFaultKind::Inconsistent);
    }
    return true;
}

bool takeData(std::uint64_t at, std::uint32_t size, std::uint64_t fileSize, WavFormat& format) {
    format.dataStart = at;
    // Unsigned subtraction would wrap if the data began past the file's end; that case counts as 0
    // bytes.
    const std::uint64_t there = fileSize > at ? fileSize - at : 0;
    const std::uint64_t bytes =
        size == 0 || size == SIZE_UNKNOWN ? there : std::min<std::uint64_t>(size, there);
    // Division drops a frame cut short: 10 bytes of 4-byte frames make 2 frames.
    format.frames = bytes / format.frameSize;
    return true;
}

// A float sample as a value the filters can take: past full scale kept up to a
// bound, NaN as silence.
float boundedSample(double value) {
    constexpr double BOUND = 8;
    // Written as a negated comparison because NaN fails every comparison: it lands here with
    // values under -8, and `value < 0` then tells the two apart. Positive infinity falls through
    // to the min and becomes 8.
    if (!(value >= -BOUND)) return value < 0 ? static_cast<float>(-BOUND) : 0.0f;
    return static_cast<float>(std::min(value, BOUND));
}

float sampleOf(const std::uint8_t* at, const WavFormat& format) {
    if (format.encoding == WavEncoding::Float) {
        if (format.bits == 32) {
            const std::uint32_t bits = number({at, 4}, 0, 4);
            float value = 0;
            std::memcpy(&value, &bits, sizeof value);
            return boundedSample(value);
        }
        std::uint64_t bits = 0;
        for (std::size_t i = 8; i-- > 0;) bits = bits << 8 | at[i];
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return boundedSample(value);
    }
    switch (format.bits) {
        case 8:
            // 8-bit samples are unsigned with 128 as the middle: 0 becomes -1 and 255 becomes
            // 127/128.
            return static_cast<float>(int{at[0]} - 128) / 128.0f;
        case 16:
            return static_cast<float>(static_cast<std::int16_t>(at[0] | at[1] << 8)) / 32768.0f;
        case 24: {
            // The three bytes fill the top of a 32-bit word so that their sign bit becomes its
            // sign bit. FF FF FF turns into 0xFFFFFF00, which is -256, and over 2^31 that is
            // -1/2^23, one step below zero.
            const auto value = static_cast<std::int32_t>(static_cast<std::uint32_t>(at[0]) << 8 |
                                                         static_cast<std::uint32_t>(at[1]) << 16 |
                                                         static_cast<std::uint32_t>(at[2]) << 24);
            return static_cast<float>(value) / 2147483648.0f;
        }
        default:
            return static_cast<float>(static_cast<std::int32_t>(number({at, 4}, 0, 4))) /
                   2147483648.0f;
    }
}

}  // namespace

bool looksLikeWav(ByteView start) {
    return start.size() >= RIFF_HEADER_SIZE && isId(start, 0, "RIFF") && isId(start, 8, "WAVE");
}

bool readWavFormat(ByteView start, std::uint64_t fileSize, WavFormat& format, WavReadFault& fault) {
    format = {};
    fault = {};
    // Tested ahead of "RIFF", or such a file would be reported as NotRiff.
    if (isId(start, 0, "RF64")) return refuse(fault, WavReadFaultKind::Rf64);
    if (start.size() < RIFF_HEADER_SIZE || !isId(start, 0, "RIFF")) {
        return refuse(fault, WavReadFaultKind::NotRiff);
    }
    if (!isId(start, 8, "WAVE")) {
        fault.form.assign(start.begin() + 8, start.begin() + RIFF_HEADER_SIZE);
        return refuse(fault, WavReadFaultKind::NotWave);
    }
    bool formatRead = false;
    for (std::size_t at = RIFF_HEADER_SIZE; at + CHUNK_HEADER_SIZE <= start.size();) {
        const std::uint32_t size = number(start, at + 4, 4);
        const std::size_t body = at + CHUNK_HEADER_SIZE;
        if (isId(start, at, "data")) {
            // takeData divides by the frame size, which only a fmt chunk already taken supplies.
            if (!formatRead) return refuse(fault, WavReadFaultKind::DataBeforeFormat);
            return takeData(body, size, fileSize, format);
        }
        if (isId(start, at, "fmt ")) {
            // The chunk may claim more bytes than `start` holds; the view is clipped to those
            // present, and takeFormat refuses it if too few are left.
            const std::size_t held = std::min<std::size_t>(size, start.size() - body);
            if (!takeFormat(start.subspan(body, held), format, fault)) return false;
            formatRead = true;
        }
        // Chunks are padded to an even size.
        const std::uint64_t next = std::uint64_t{body} + size + (size & 1);
        // Compared in 64 bits before narrowing, so a huge claimed size ends the walk instead of
        // wrapping `at` back. A 17-byte body at 20 leads to 20 + 17 + 1 = 38.
        if (next > start.size()) break;
        at = static_cast<std::size_t>(next);
    }
    // A full head means the file may go on beyond it, so a missing chunk can't be called absent. A
    // shorter one is the whole file, and the two faults below are then certain.
    if (start.size() >= WAV_HEAD_LIMIT) return refuse(fault, WavReadFaultKind::DataPastHead);
    if (!formatRead) return refuse(fault, WavReadFaultKind::NoFormat);
    return refuse(fault, WavReadFaultKind::NoData);
}

// Bytes after the last whole frame are ignored, so a caller reading in pieces must carry them
// over, as WavPulses::findMore does. Louder isn't resolved here: it would read the left channel.
void appendSamples(ByteView frames, const WavFormat& format, WavChannel channel,
                   std::vector<float>& samples) {
    const std::size_t count = frames.size() / format.frameSize;
    const std::size_t sampleSize = format.bits / 8;
    const std::size_t start = samples.size();
    samples.resize(start + count);
    // Taken after the resize, which may move the storage.
    float* out = samples.data() + start;
    const std::uint8_t* at = frames.data();
    // One sample further in, each step of a whole frame lands on the right channel again.
    if (format.channels == 2 && channel == WavChannel::Right) at += sampleSize;
    const bool mix = format.channels == 2 && channel == WavChannel::Mix;
    // The most common format in a loop of its own, which the compiler vectorises.
    if (format.encoding == WavEncoding::Integer && format.bits == 16 && !mix) {
        for (std::size_t i = 0; i < count; ++i, at += format.frameSize) {
            out[i] = static_cast<float>(static_cast<std::int16_t>(at[0] | at[1] << 8)) / 32768.0f;
        }
        return;
    }
    for (std::size_t i = 0; i < count; ++i, at += format.frameSize) {
        out[i] = mix ? (sampleOf(at, format) + sampleOf(at + sampleSize, format)) * 0.5f
                     : sampleOf(at, format);
    }
}

// Reads two samples a frame whatever `format.channels` says, so it must not be given mono frames:
// the last one would be read past its end.
void addChannelLevels(ByteView frames, const WavFormat& format, ChannelLevels& levels) {
    const std::size_t count = frames.size() / format.frameSize;
    const std::size_t sampleSize = format.bits / 8;
    const std::uint8_t* at = frames.data();
    for (std::size_t i = 0; i < count; ++i, at += format.frameSize) {
        for (std::size_t side = 0; side < 2; ++side) {
            const double value = sampleOf(at + side * sampleSize, format);
            levels.sums[side] += value;
            levels.squares[side] += value * value;
        }
    }
    levels.frames += count;
}

WavChannel louderChannel(const ChannelLevels& levels) {
    // Without frames the mean below would divide by zero.
    if (levels.frames == 0) return WavChannel::Left;
    const auto frames = static_cast<double>(levels.frames);
    const auto spread = [&](std::size_t side) {
        // The sum of squared distances from the mean, not divided by the count since both sides
        // share it. A constant 0.5 over two frames gives 0.5 - 1 * 1 / 2 = 0, while 0.1 and -0.1
        // give 0.02 and win despite being smaller.
        return levels.squares[side] - levels.sums[side] * levels.sums[side] / frames;
    };
    return spread(1) > spread(0) ? WavChannel::Right : WavChannel::Left;
}
