#include "tape/wav_reader.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "console/text_format.hpp"

namespace {

using ByteView = std::span<const std::uint8_t>;

constexpr std::size_t RIFF_HEADER_SIZE = 12;
constexpr std::size_t CHUNK_HEADER_SIZE = 8;
constexpr std::size_t FORMAT_SIZE = 16;
// The extensible format: its size, and where its sub-format's tag lies.
constexpr std::size_t EXTENSIBLE_SIZE = 40;
constexpr std::size_t SUBFORMAT_OFFSET = 24;

constexpr unsigned TAG_PCM = 0x0001;
constexpr unsigned TAG_FLOAT = 0x0003;
constexpr unsigned TAG_EXTENSIBLE = 0xFFFE;
// A data size that writers leave when they cannot go back to fill it in.
constexpr std::uint32_t SIZE_UNKNOWN = 0xFFFFFFFF;

std::uint32_t number(ByteView bytes, std::size_t at, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t i = size; i-- > 0;) value = value << 8 | bytes[at + i];
    return value;
}

bool isId(ByteView bytes, std::size_t at, std::string_view id) {
    return bytes.size() >= at + id.size() &&
           std::memcmp(bytes.data() + at, id.data(), id.size()) == 0;
}

// The four characters of a chunk or form ID, each control byte as '?'.
std::string idText(ByteView bytes, std::size_t at) {
    std::string text;
    for (std::size_t i = at; i < at + 4 && i < bytes.size(); ++i) {
        text.push_back(bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '?');
    }
    return text;
}

// The reason of a WAV refused: "<french>/<english>".
bool refuse(std::string& reason, const std::string& french, const std::string& english) {
    reason = french + "/" + english;
    return false;
}

// The names of the compressed encodings a WAV is most often met in.
std::string_view encodingName(unsigned tag) {
    switch (tag) {
        case 0x0002:
            return "ADPCM Microsoft";
        case 0x0006:
            return "A-law";
        case 0x0007:
            return "mu-law";
        case 0x0011:
            return "ADPCM IMA";
        case 0x0031:
            return "GSM 6.10";
        case 0x0050:
            return "MPEG";
        case 0x0055:
            return "MP3";
        default:
            return "";
    }
}

bool takeEncoding(unsigned tag, unsigned bits, WavFormat& format, std::string& reason) {
    if (tag == TAG_PCM) {
        format.encoding = WavEncoding::Integer;
        if (bits == 8 || bits == 16 || bits == 24 || bits == 32) return true;
        return refuse(reason, formatText("WAV PCM de %u bits : 8, 16, 24 ou 32", bits),
                      formatText("%u-bit PCM WAV: 8, 16, 24 or 32", bits));
    }
    if (tag == TAG_FLOAT) {
        format.encoding = WavEncoding::Float;
        if (bits == 32 || bits == 64) return true;
        return refuse(reason, formatText("WAV flottant de %u bits : 32 ou 64", bits),
                      formatText("%u-bit float WAV: 32 or 64", bits));
    }
    const std::string name(encodingName(tag));
    if (!name.empty()) {
        return refuse(reason, formatText("WAV compressé (%s, format 0x%04X)", name.c_str(), tag),
                      formatText("compressed WAV (%s, format 0x%04X)", name.c_str(), tag));
    }
    return refuse(reason, formatText("WAV au format 0x%04X inconnu", tag),
                  formatText("WAV of unknown format 0x%04X", tag));
}

// Reads the fmt chunk's `body` into `format`.
bool takeFormat(ByteView body, WavFormat& format, std::string& reason) {
    if (body.size() < FORMAT_SIZE) {
        const auto size = static_cast<unsigned>(body.size());
        return refuse(reason, formatText("bloc fmt de %u octets, 16 au moins", size),
                      formatText("fmt chunk of %u bytes, at least 16", size));
    }
    unsigned tag = number(body, 0, 2);
    format.channels = number(body, 2, 2);
    format.rate = number(body, 4, 4);
    format.frameSize = number(body, 12, 2);
    format.bits = number(body, 14, 2);
    if (tag == TAG_EXTENSIBLE) {
        if (body.size() < EXTENSIBLE_SIZE) {
            return refuse(reason, "WAV extensible sans sous-format",
                          "extensible WAV without a sub-format");
        }
        tag = number(body, SUBFORMAT_OFFSET, 2);
    }
    if (!takeEncoding(tag, format.bits, format, reason)) return false;
    if (format.channels != 1 && format.channels != 2) {
        return refuse(reason, formatText("WAV de %u canaux : 1 ou 2", format.channels),
                      formatText("%u-channel WAV: 1 or 2", format.channels));
    }
    if (format.rate < WAV_MIN_RATE || format.rate > WAV_MAX_RATE) {
        return refuse(reason, formatText("WAV à %u Hz : de 8000 à 768000", format.rate),
                      formatText("%u Hz WAV: 8000 to 768000", format.rate));
    }
    if (format.frameSize != format.channels * format.bits / 8) {
        return refuse(reason,
                      formatText("en-tête WAV incohérent : trames de %u octets pour %u canaux "
                                 "de %u bits",
                                 format.frameSize, format.channels, format.bits),
                      formatText("inconsistent WAV header: frames of %u bytes for %u channels "
                                 "of %u bits",
                                 format.frameSize, format.channels, format.bits));
    }
    return true;
}

bool takeData(std::uint64_t at, std::uint32_t size, std::uint64_t fileSize, WavFormat& format) {
    format.dataStart = at;
    const std::uint64_t there = fileSize > at ? fileSize - at : 0;
    const std::uint64_t bytes =
        size == 0 || size == SIZE_UNKNOWN ? there : std::min<std::uint64_t>(size, there);
    format.frames = bytes / format.frameSize;
    return true;
}

// A float sample as a value the filters can take: past full scale kept up to a
// bound, NaN as silence.
float boundedSample(double value) {
    constexpr double BOUND = 8;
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
            return static_cast<float>(int{at[0]} - 128) / 128.0f;
        case 16:
            return static_cast<float>(static_cast<std::int16_t>(at[0] | at[1] << 8)) / 32768.0f;
        case 24: {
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

bool readWavFormat(ByteView start, std::uint64_t fileSize, WavFormat& format, std::string& reason) {
    format = {};
    if (isId(start, 0, "RF64")) {
        return refuse(reason, "WAV RF64 (plus de 4 Gio), non lu",
                      "RF64 WAV (over 4 GiB), not read");
    }
    if (start.size() < RIFF_HEADER_SIZE || !isId(start, 0, "RIFF")) {
        return refuse(reason, "pas un fichier WAV (ni RIFF ni WAVE)",
                      "not a WAV file (no RIFF WAVE)");
    }
    if (!isId(start, 8, "WAVE")) {
        const std::string form = idText(start, 8);
        return refuse(reason, "fichier RIFF de type « " + form + " », pas WAVE",
                      "RIFF file of type \"" + form + "\", not WAVE");
    }
    bool formatRead = false;
    for (std::size_t at = RIFF_HEADER_SIZE; at + CHUNK_HEADER_SIZE <= start.size();) {
        const std::uint32_t size = number(start, at + 4, 4);
        const std::size_t body = at + CHUNK_HEADER_SIZE;
        if (isId(start, at, "data")) {
            if (!formatRead)
                return refuse(reason, "WAV sans bloc fmt avant ses données",
                              "WAV without a fmt chunk before its data");
            return takeData(body, size, fileSize, format);
        }
        if (isId(start, at, "fmt ")) {
            const std::size_t held = std::min<std::size_t>(size, start.size() - body);
            if (!takeFormat(start.subspan(body, held), format, reason)) return false;
            formatRead = true;
        }
        // Chunks are padded to an even size.
        const std::uint64_t next = std::uint64_t{body} + size + (size & 1);
        if (next > start.size()) break;
        at = static_cast<std::size_t>(next);
    }
    if (start.size() >= WAV_HEAD_LIMIT) {
        return refuse(reason, "WAV dont les données commencent après 1 Mio",
                      "WAV whose data start past 1 MiB");
    }
    if (!formatRead) return refuse(reason, "WAV sans bloc fmt", "WAV without a fmt chunk");
    return refuse(reason, "WAV sans bloc data", "WAV without a data chunk");
}

void appendSamples(ByteView frames, const WavFormat& format, WavChannel channel,
                   std::vector<float>& samples) {
    const std::size_t count = frames.size() / format.frameSize;
    const std::size_t sampleSize = format.bits / 8;
    const std::size_t start = samples.size();
    samples.resize(start + count);
    float* out = samples.data() + start;
    const std::uint8_t* at = frames.data();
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
    if (levels.frames == 0) return WavChannel::Left;
    const auto frames = static_cast<double>(levels.frames);
    const auto spread = [&](std::size_t side) {
        return levels.squares[side] - levels.sums[side] * levels.sums[side] / frames;
    };
    return spread(1) > spread(0) ? WavChannel::Right : WavChannel::Left;
}
