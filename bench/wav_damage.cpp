// Damages a WAV the way a cassette deck and a sound card do, for bench/wav_read.sh:
// reads a mono PCM WAV of 8 or 16 bits (as gorbel --wav writes them) and writes it
// again, 16-bit, after one damage:
//
//   wav_damage IN OUT speed F        played F times nominal speed
//   wav_damage IN OUT wow F HZ       speed 1 + F sin(2 pi HZ t)
//   wav_damage IN OUT invert         the other polarity
//   wav_damage IN OUT level G        times G, clipped at full scale
//   wav_damage IN OUT hum L HZ       an offset of L and hum of L at HZ
//   wav_damage IN OUT lowpass HZ     a second-order low-pass filter
//   wav_damage IN OUT noise SD       Gaussian noise of SD times the peak
//   wav_damage IN OUT dropout MS     every 100 ms, MS at a quarter of the level
//   wav_damage IN OUT stereo N       none, but stereo, the sound N times over
//
// It is a test tool: it reads only the WAVs the bench makes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

using Samples = std::vector<float>;

bool readWav(const char* name, Samples& samples, unsigned& rate) {
    std::ifstream file(name, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), {});
    if (bytes.size() < 44 || std::memcmp(bytes.data(), "RIFF", 4) != 0) return false;
    rate = bytes[24] | bytes[25] << 8 | bytes[26] << 16 | static_cast<unsigned>(bytes[27]) << 24;
    const unsigned bits = bytes[34];
    for (std::size_t at = 44; at + bits / 8 <= bytes.size(); at += bits / 8) {
        samples.push_back(bits == 8 ? (bytes[at] - 128) / 128.0f
                                    : static_cast<std::int16_t>(bytes[at] | bytes[at + 1] << 8) /
                                          32768.0f);
    }
    return true;
}

void put(std::FILE* file, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) std::fputc(static_cast<int>(value >> (8 * i) & 0xFF), file);
}

bool writeWav(const char* name, const Samples& samples, unsigned rate, unsigned channels,
              unsigned times) {
    std::FILE* file = std::fopen(name, "wb");
    if (file == nullptr) return false;
    const std::uint32_t data = static_cast<std::uint32_t>(samples.size() * 2 * channels * times);
    std::fputs("RIFF", file);
    put(file, 36 + data, 4);
    std::fputs("WAVEfmt ", file);
    put(file, 16, 4);
    put(file, 1, 2);
    put(file, channels, 2);
    put(file, rate, 4);
    put(file, rate * 2 * channels, 4);
    put(file, 2 * channels, 2);
    put(file, 16, 2);
    std::fputs("data", file);
    put(file, data, 4);
    std::vector<unsigned char> frames;
    for (const float sample : samples) {
        const auto level =
            static_cast<std::int16_t>(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767));
        for (unsigned c = 0; c < channels; ++c) {
            frames.push_back(static_cast<unsigned char>(level & 0xFF));
            frames.push_back(static_cast<unsigned char>((level >> 8) & 0xFF));
        }
    }
    for (unsigned i = 0; i < times; ++i) std::fwrite(frames.data(), 1, frames.size(), file);
    return std::fclose(file) == 0;
}

Samples replayed(const Samples& in, unsigned rate, double speed, double wow, double hz) {
    Samples out;
    for (double at = 0; at + 1 < static_cast<double>(in.size());) {
        const auto index = static_cast<std::size_t>(at);
        const auto part = static_cast<float>(at - static_cast<double>(index));
        out.push_back(in[index] * (1 - part) + in[index + 1] * part);
        at += speed * (1 + wow * std::sin(2 * std::numbers::pi * hz *
                                          static_cast<double>(out.size()) / rate));
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    Samples samples;
    unsigned rate = 0;
    if (!readWav(argv[1], samples, rate)) return 1;
    const std::string damage = argv[3];
    const double value = argc > 4 ? std::atof(argv[4]) : 0;
    const double second = argc > 5 ? std::atof(argv[5]) : 0;
    float peak = 0;
    for (const float sample : samples) peak = std::max(peak, std::fabs(sample));
    if (damage == "speed") samples = replayed(samples, rate, value, 0, 0);
    if (damage == "wow") samples = replayed(samples, rate, 1, value, second);
    if (damage == "stereo")
        return writeWav(argv[2], samples, rate, 2, static_cast<unsigned>(value)) ? 0 : 1;
    std::mt19937 random(1);
    std::normal_distribution<double> gauss(0, value * peak);
    const double omega = 2 * std::numbers::pi * value / rate;
    const double alpha = std::sin(omega) / std::numbers::sqrt2;
    const double b0 = (1 - std::cos(omega)) / 2 / (1 + alpha);
    const double a1 = -2 * std::cos(omega) / (1 + alpha), a2 = (1 - alpha) / (1 + alpha);
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        float& sample = samples[i];
        const double t = static_cast<double>(i) / rate;
        if (damage == "invert") sample = -sample;
        if (damage == "level") sample = std::clamp(static_cast<float>(sample * value), -1.0f, 1.0f);
        if (damage == "hum")
            sample +=
                static_cast<float>(value + value * std::sin(2 * std::numbers::pi * second * t));
        if (damage == "noise") sample += static_cast<float>(gauss(random));
        if (damage == "dropout" && std::fmod(t * 1000, 100) < value) sample *= 0.25f;
        if (damage == "lowpass") {
            const double y = b0 * sample + 2 * b0 * x1 + b0 * x2 - a1 * y1 - a2 * y2;
            x2 = x1, x1 = sample, y2 = y1, y1 = y;
            sample = static_cast<float>(y);
        }
    }
    return writeWav(argv[2], samples, rate, 1, 1) ? 0 : 1;
}
