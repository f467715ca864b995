#include "tape/heard_tape.hpp"

#include <algorithm>
#include <bit>

#include "tape/cdt_container.hpp"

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

void HeardRecords::findLeader(const TapeRecord& record, std::uint64_t end) {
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
    if (leader != nullptr) {
        start_ = std::max(leader->start, end_);
        leaderPulses_ = (leader->end - start_) / std::max<std::uint64_t>(leader->pulse, 1);
        return;
    }
    // No tone was heard whole: the fewest pulses that make a leader.
    leaderPulses_ = TAPE_MIN_LEADER_PULSES;
    const std::uint64_t least = leaderPulses_ * record.leaderPulse;
    start_ = std::max(end_, leaderEnd > least ? leaderEnd - least : 0);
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
    findLeader(record, end);
    // The tones of the record itself (its trailer among them) are no stretch's.
    stretch_ =
        stretchTo(start_, end + std::uint64_t{TAPE_TRAILER_BYTES} * 8 * 2 * record.leaderPulse);
    stretches_.push_back(stretch_);
    end_ = end;
    return true;
}

namespace {

constexpr std::uint16_t MOST_PAUSE_MS = 0xFFFF;

// The silence of `tstates` as pauses: `firstPause` (a block's own field, when there
// is one) takes what it holds, blocks 0x20 the rest.
void appendSilence(std::vector<std::uint8_t>& tape, std::uint64_t tstates,
                   std::uint8_t* firstPause) {
    std::uint64_t ms = (tstates + TSTATES_PER_MS / 2) / TSTATES_PER_MS;
    if (firstPause != nullptr) {
        const std::uint64_t held = std::min<std::uint64_t>(ms, MOST_PAUSE_MS);
        firstPause[0] = static_cast<std::uint8_t>(held & 0xFF);
        firstPause[1] = static_cast<std::uint8_t>(held >> 8);
        ms -= held;
    }
    for (; ms > 0;) {
        const std::uint64_t held = std::min<std::uint64_t>(ms, MOST_PAUSE_MS);
        appendPauseBlock(tape, static_cast<std::uint16_t>(held));
        ms -= held;
    }
}

// The bytes of a record as heard: its sync byte, its segments each with the CRC read,
// and the trailer.
std::vector<std::uint8_t> heardBytes(const TapeRecord& record) {
    std::vector<std::uint8_t> bytes{record.sync};
    for (const DecodedSegment& segment : record.segments) {
        bytes.insert(bytes.end(), segment.bytes.begin(), segment.bytes.end());
        bytes.push_back(static_cast<std::uint8_t>(segment.crc >> 8));
        bytes.push_back(static_cast<std::uint8_t>(segment.crc & 0xFF));
    }
    bytes.insert(bytes.end(), TAPE_TRAILER_BYTES, 0xFF);
    return bytes;
}

// The level of a signal at any time from its start on, read as time goes forward:
// each pulse changes it.
class LevelAt {
  public:
    explicit LevelAt(PulseSource& signal) : signal_(signal) {
        signal_.rewind();
        more_ = signal_.next(run_);
    }
    bool at(std::uint64_t time) {
        while (more_ && time >= runStart_ + runLength()) {
            if (!run_.silence && run_.count % 2 == 1) high_ = !high_;
            runStart_ += runLength();
            more_ = signal_.next(run_);
        }
        if (!more_ || run_.silence || run_.length == 0) return high_;
        return high_ != (((time - runStart_) / run_.length) % 2 == 1);
    }

  private:
    std::uint64_t runLength() const { return std::uint64_t{run_.length} * run_.count; }

    PulseSource& signal_;
    TapePulse run_{};
    bool more_ = false;
    std::uint64_t runStart_ = 0;
    bool high_ = false;
};

void appendHeardSound(std::vector<std::uint8_t>& tape, const HeardPart& part, LevelAt& level,
                      std::uint16_t tstatesPerSample) {
    std::vector<std::uint8_t> samples;
    unsigned bits = 0;
    for (std::uint64_t time = part.start; time < part.end; time += tstatesPerSample) {
        if (bits == 0) samples.push_back(0);
        if (level.at(time)) samples.back() |= static_cast<std::uint8_t>(0x80 >> bits);
        bits = (bits + 1) % 8;
        if (bits == 0 && samples.size() == DIRECT_BLOCK_MAX) {
            appendDirectBlock(tape, tstatesPerSample, samples, 8);
            samples.clear();
        }
    }
    if (!samples.empty()) appendDirectBlock(tape, tstatesPerSample, samples, bits == 0 ? 8 : bits);
}

}  // namespace

std::vector<HeardPart> heardParts(PulseSource& signal, std::uint64_t& length) {
    HeardRecords records(signal);
    std::vector<HeardPart> parts;
    for (TapeRecord record; records.next(record);) {
        HeardPart part{records.start(), records.end(), std::nullopt, records.leaderPulses()};
        if (!record.cut) part.record = std::move(record);
        parts.push_back(std::move(part));
    }
    length = records.end();
    for (const HeardStretch& stretch : records.stretches()) {
        if (stretch.signal) parts.push_back({stretch.from, stretch.to, std::nullopt, 0});
    }
    std::stable_sort(parts.begin(), parts.end(),
                     [](const HeardPart& a, const HeardPart& b) { return a.start < b.start; });
    return parts;
}

std::vector<std::uint8_t> cdtOfParts(std::span<const HeardPart> parts, std::uint64_t length,
                                     PulseSource& signal, std::uint16_t tstatesPerSample) {
    std::vector<std::uint8_t> tape = newCdt();
    LevelAt level(signal);
    std::uint64_t at = 0;
    std::size_t pauseAt = 0;  // the pause field of the last block, 0 for none
    for (const HeardPart& part : parts) {
        appendSilence(tape, part.start > at ? part.start - at : 0,
                      pauseAt == 0 ? nullptr : tape.data() + pauseAt);
        pauseAt = 0;
        if (part.record) {
            const std::uint32_t pulse = part.record->leaderPulse;
            const TapeTimings timings{
                static_cast<std::uint16_t>(std::min<std::uint32_t>((pulse + 1) / 2, 0xFFFF)),
                static_cast<std::uint16_t>(std::min<std::uint32_t>(pulse, 0xFFFF))};
            const auto pilot = static_cast<std::uint16_t>(
                std::clamp<std::uint64_t>(part.leaderPulses, TAPE_MIN_LEADER_PULSES, 0xFFFF));
            // The pause field lies 13 bytes into the block, after its ID.
            pauseAt = tape.size() + 1 + 0x0D;
            appendRecordBlock(tape, heardBytes(*part.record), timings, pilot, 0);
        } else {
            appendHeardSound(tape, part, level, tstatesPerSample);
        }
        // A record's trailer, written after its bytes, was heard after its end.
        const std::uint64_t trailer =
            part.record ? std::uint64_t{TAPE_TRAILER_BYTES} * 8 * 2 * part.record->leaderPulse : 0;
        at = std::max(at, part.end + trailer);
    }
    appendSilence(tape, length > at ? length - at : 0,
                  pauseAt == 0 ? nullptr : tape.data() + pauseAt);
    return tape;
}
