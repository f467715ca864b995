#include "tape/heard_tape.hpp"

#include <algorithm>
#include <bit>

namespace {

// Pulses that a tape's bits may be made of, in T-states: 43 µs to 1.7 ms.
constexpr std::uint64_t SHORTEST_TONE_PULSE = 150;
constexpr std::uint64_t LONGEST_TONE_PULSE = 6000;
// The most tones kept between two records; past it the last grows to the next.
constexpr std::size_t MOST_TONES = 1024;

bool nearMean(std::uint64_t length, std::uint64_t mean) {
    const std::uint64_t distance = length > mean ? length - mean : mean - length;
    return distance * 4 <= mean;
}

// How long the bits of `record` after its leader last: the sync bit, the sync byte,
// the segments read and their CRCs (taken as bits of the mean length). A one-bit
// lasts two leader pulses, a zero-bit one.
std::uint64_t bitsTime(const TapeRecord& record) {
    const std::uint64_t pulse = record.leaderPulse;
    std::uint64_t ones = static_cast<std::uint64_t>(std::popcount(record.sync));
    std::uint64_t bits = 8;
    for (const DecodedSegment& segment : record.segments) {
        for (const std::uint8_t byte : segment.bytes) {
            ones += static_cast<std::uint64_t>(std::popcount(byte));
        }
        bits += segment.bytes.size() * 8;
    }
    const std::uint64_t crcBits = record.segments.size() * 16;
    return pulse * (1 + (bits - ones) + 2 * ones + crcBits * 3 / 2);
}

}  // namespace

bool HeardRecords::Logged::next(TapePulse& run) {
    if (!signal_.next(run)) {
        closeTone();
        return false;
    }
    const bool tonal =
        !run.silence && run.length >= SHORTEST_TONE_PULSE && run.length <= LONGEST_TONE_PULSE;
    if (!tonal || (tonePulses_ > 0 && !nearMean(run.length, toneSum_ / tonePulses_))) closeTone();
    if (tonal) {
        if (tonePulses_ == 0) tone_.start = clock_;
        toneSum_ += std::uint64_t{run.length} * run.count;
        tonePulses_ += run.count;
    }
    clock_ += std::uint64_t{run.length} * run.count;
    if (!run.silence) signalEnd_ = clock_;
    if (tonal) tone_.end = clock_;
    return true;
}

void HeardRecords::Logged::closeTone() {
    if (tonePulses_ >= TONE_LEAST_PULSES) {
        tone_.pulse = toneSum_ / tonePulses_;
        if (tones.size() < MOST_TONES) {
            tones.push_back(tone_);
        } else {
            tones.back().end = tone_.end;
        }
    }
    toneSum_ = tonePulses_ = 0;
}

void HeardRecords::Logged::rewind() {
    signal_.rewind();
    clock_ = signalEnd_ = toneSum_ = tonePulses_ = 0;
    tones.clear();
}

HeardRecords::HeardRecords(PulseSource& signal) : logged_(signal), decoder_(logged_) {}

std::uint64_t HeardRecords::leaderStart(const TapeRecord& record, std::uint64_t end) const {
    const std::uint64_t bits = bitsTime(record);
    const std::uint64_t leaderEnd = end > bits ? end - bits : 0;
    const Tone* leader = nullptr;
    std::uint64_t bestDistance = UINT64_MAX;
    for (const Tone& tone : logged_.tones) {
        if (tone.start < end_ || tone.end > end || !nearMean(tone.pulse, record.leaderPulse)) {
            continue;
        }
        const std::uint64_t distance =
            tone.end > leaderEnd ? tone.end - leaderEnd : leaderEnd - tone.end;
        if (distance < bestDistance) {
            bestDistance = distance;
            leader = &tone;
        }
    }
    if (leader != nullptr) return leader->start;
    // No tone was heard whole: the fewest pulses that make a leader.
    const std::uint64_t least = TAPE_MIN_LEADER_PULSES * record.leaderPulse;
    return std::max(end_, leaderEnd > least ? leaderEnd - least : 0);
}

HeardStretch HeardRecords::stretchTo(std::uint64_t to, std::uint64_t keepFrom) {
    HeardStretch stretch{end_, std::max(end_, to), false};
    for (const Tone& tone : logged_.tones) {
        if (tone.start < end_ || tone.end > to) continue;
        if (!stretch.signal) stretch.from = tone.start;
        stretch.signal = true;
        stretch.to = tone.end;
    }
    std::erase_if(logged_.tones, [keepFrom](const Tone& tone) { return tone.start < keepFrom; });
    return stretch;
}

bool HeardRecords::next(TapeRecord& record) {
    if (!decoder_.next(record)) {
        if (!ended_) {
            ended_ = true;
            stretch_ = stretchTo(logged_.clock(), logged_.clock());
            stretches_.push_back(stretch_);
        }
        start_ = end_ = logged_.clock();
        return false;
    }
    const std::uint64_t end = std::max(logged_.signalEnd(), end_);
    start_ = std::max(leaderStart(record, end), end_);
    // The tones of the record itself (its trailer among them) are no stretch's.
    stretch_ = stretchTo(start_, end + record.leaderPulse * 2 * 8 * TRAILER_BYTES);
    stretches_.push_back(stretch_);
    end_ = end;
    return true;
}
