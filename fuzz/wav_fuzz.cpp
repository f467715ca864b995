// Any bytes read as a WAV recording of a tape: the format is read without reading
// outside the buffer, refused with a reason or taken with fields that agree (the
// frames lie within the file, a frame holds a sample of each channel); the samples
// then make pulses that add up to the recording's length, the same whatever the
// pieces the file is read in, and the decoder reads records and files from them.
//
// Input: the WAV file, whole.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_check.hpp"
#include "tape/cpc_tape.hpp"
#include "tape/wav_reader.hpp"
#include "tape/wav_signal.hpp"

namespace {

class Pieces final : public FrameSource {
  public:
    Pieces(std::span<const std::uint8_t> data, std::size_t piece) : data_(data), piece_(piece) {}
    std::span<const std::uint8_t> next() override {
        const std::size_t size = std::min(piece_, data_.size() - at_);
        const std::span<const std::uint8_t> piece = data_.subspan(at_, size);
        at_ += size;
        return piece;
    }
    void rewind() override { at_ = 0; }

  private:
    std::span<const std::uint8_t> data_;
    std::size_t piece_;
    std::size_t at_ = 0;
};

std::vector<TapePulse> pulsesOf(std::span<const std::uint8_t> data, const WavFormat& format,
                                WavChannel channel, std::size_t piece) {
    Pieces frames(data, piece);
    WavPulses signal(frames, format, channel);
    std::vector<TapePulse> pulses;
    std::uint64_t length = 0;
    for (TapePulse run; signal.next(run);) {
        requireProperty(run.count > 0 && run.length > 0, "a run holds pulses of a length");
        requireProperty(pulses.empty() || run.silence || pulses.back().silence ||
                            pulses.back().length != run.length,
                        "a run follows one of another length");
        length += std::uint64_t{run.length} * run.count;
        pulses.push_back(run);
    }
    requireProperty(length == signal.clock(), "the clock counts the runs given");
    const auto expected = static_cast<std::uint64_t>(
        std::llround(static_cast<double>(format.frames) * TAPE_CLOCK_HZ / format.rate));
    requireProperty(length == expected, "the pulses last as long as the recording");
    return pulses;
}

bool samePulses(const std::vector<TapePulse>& a, const std::vector<TapePulse>& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](const TapePulse& x, const TapePulse& y) {
               return x.length == y.length && x.count == y.count && x.silence == y.silence;
           });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> wav(data, size);
    WavFormat format;
    WavReadFault fault;
    if (!readWavFormat(wav, size, format, fault)) {
        requireProperty(fault.kind != WavReadFaultKind::None, "a refusal says why");
        return 0;
    }
    requireProperty(format.channels == 1 || format.channels == 2, "one or two channels");
    requireProperty(format.frameSize == format.channels * format.bits / 8 && format.frameSize > 0,
                    "a frame holds a sample of each channel");
    requireProperty(format.rate >= WAV_MIN_RATE && format.rate <= WAV_MAX_RATE, "a rate read");
    requireProperty(
        format.dataStart <= size && format.frames * format.frameSize <= size - format.dataStart,
        "the frames lie within the file");
    const auto frames = wav.subspan(static_cast<std::size_t>(format.dataStart),
                                    static_cast<std::size_t>(format.frames * format.frameSize));
    const std::vector<TapePulse> whole = pulsesOf(frames, format, WavChannel::Louder, size);
    const std::vector<TapePulse> cut = pulsesOf(frames, format, WavChannel::Louder, 1 + size % 13);
    requireProperty(samePulses(whole, cut), "the pulses are the same in any pieces");
    pulsesOf(frames, format, WavChannel::Mix, 1 + size % 7);
    std::vector<TapePulse> all = whole;
    PulseList signal(all);
    RecordDecoder records(signal);
    TapeFiles files(records);
    for (TapeEntry file; files.next(file);) {
        requireProperty(file.blocks > 0, "a file has a block");
    }
    return 0;
}
