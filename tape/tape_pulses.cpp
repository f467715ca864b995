#include "tape/tape_pulses.hpp"

#include <algorithm>
#include <optional>

namespace {

constexpr std::uint64_t MIN_LEADER_PULSES = 256;

// A reader of single pulses from runs; a silence, and the end, read as length 0.
class PulseReader {
  public:
    explicit PulseReader(PulseSource& signal) : signal_(signal) { fetch(); }

    bool atEnd() const { return atEnd_; }
    const TapePulse& run() const { return run_; }
    std::uint64_t left() const { return run_.count - used_; }

    void skip(std::uint64_t count) {
        used_ += count;
        if (used_ >= run_.count) fetch();
    }

    std::uint64_t next() {
        if (atEnd()) return 0;
        const std::uint64_t length = run().silence ? 0 : run().length;
        skip(1);
        return length;
    }

  private:
    void fetch() {
        used_ = 0;
        do {
            atEnd_ = !signal_.next(run_);
        } while (!atEnd_ && run_.count == 0);
    }

    PulseSource& signal_;
    TapePulse run_;
    std::uint64_t used_ = 0;
    bool atEnd_ = false;
};

bool nearMean(std::uint64_t length, std::uint64_t mean) {
    const std::uint64_t distance = length > mean ? length - mean : mean - length;
    return distance * 4 <= mean;
}

// Moves `reader` to the first pulse of a sync bit; false at the end of the signal.
bool findLeader(PulseReader& reader, std::uint64_t& leaderPulse) {
    std::uint64_t sum = 0;
    std::uint64_t count = 0;
    while (!reader.atEnd()) {
        const TapePulse& run = reader.run();
        const std::uint64_t mean = count == 0 ? 0 : sum / count;
        if (run.silence || (count > 0 && !nearMean(run.length, mean))) {
            if (!run.silence && count >= MIN_LEADER_PULSES &&
                std::uint64_t{run.length} * 4 < mean * 3) {
                leaderPulse = mean;
                return true;
            }
            sum = count = 0;
            if (run.silence) {
                reader.skip(reader.left());
                continue;
            }
        }
        // A run of one length is taken whole: a pure tone costs one step.
        const std::uint64_t taken = reader.left();
        sum += run.length * taken;
        count += taken;
        reader.skip(taken);
    }
    return false;
}

std::optional<bool> readBit(PulseReader& reader, std::uint64_t leaderPulse) {
    const std::uint64_t first = reader.next();
    const std::uint64_t second = reader.next();
    const std::uint64_t longest = leaderPulse * 3 / 2;
    if (first == 0 || second == 0 || first > longest || second > longest) return std::nullopt;
    return (first + second) * 2 >= leaderPulse * 3;
}

bool readByte(PulseReader& reader, std::uint64_t leaderPulse, std::uint8_t& byte) {
    unsigned value = 0;
    for (int i = 0; i < 8; ++i) {
        const std::optional<bool> bit = readBit(reader, leaderPulse);
        if (!bit) return false;
        value = value << 1 | (*bit ? 1u : 0u);
    }
    byte = static_cast<std::uint8_t>(value);
    return true;
}

// Reads up to 258 bytes: a segment and its CRC. The number of bytes read.
std::size_t readSegment(PulseReader& reader, std::uint64_t leaderPulse, DecodedSegment& segment) {
    std::array<std::uint8_t, 2> crc{};
    for (std::size_t i = 0; i < TAPE_SEGMENT_SIZE + crc.size(); ++i) {
        std::uint8_t& byte = i < TAPE_SEGMENT_SIZE ? segment.bytes[i] : crc[i - TAPE_SEGMENT_SIZE];
        if (!readByte(reader, leaderPulse, byte)) return i;
    }
    segment.crcHolds = tapeCrc(segment.bytes) == (crc[0] << 8 | crc[1]);
    return TAPE_SEGMENT_SIZE + crc.size();
}

// Reads the segments of a record; `expected` 0 means as many as are there.
void readSegments(PulseReader& reader, TapeRecord& record, std::size_t expected) {
    const std::size_t wanted = expected == 0 ? TAPE_MAX_SEGMENTS : expected;
    while (record.segments.size() < wanted) {
        DecodedSegment segment;
        const std::size_t read = readSegment(reader, record.leaderPulse, segment);
        if (read < TAPE_SEGMENT_SIZE + 2) {
            // With no count to go by, the trailer alone may follow the last segment.
            record.cut = expected != 0 || record.segments.empty() || read > TRAILER_BYTES;
            return;
        }
        record.segments.push_back(segment);
    }
}

// The number of segments of the data record that follows `header`'s record.
std::size_t announcedSegments(const TapeRecord& header) {
    if (header.segments.empty() || !header.segments[0].crcHolds) return 0;
    const std::size_t length = decodeBlockHeader(header.segments[0].bytes).dataLength;
    return std::clamp<std::size_t>((length + TAPE_SEGMENT_SIZE - 1) / TAPE_SEGMENT_SIZE, 1,
                                   TAPE_MAX_SEGMENTS);
}

}  // namespace

bool PulseList::next(TapePulse& run) {
    if (at_ == pulses_.size()) return false;
    run = pulses_[at_++];
    return true;
}

void addPulses(std::vector<TapePulse>& pulses, std::uint32_t length, std::uint64_t count) {
    if (length == 0 || count == 0) return;
    if (!pulses.empty() && !pulses.back().silence && pulses.back().length == length) {
        pulses.back().count += count;
        return;
    }
    pulses.push_back({length, count, false});
}

void addSilence(std::vector<TapePulse>& pulses, std::uint64_t length) {
    // Longer silences than 32 bits of T-states (20 minutes) are cut into several.
    while (length > 0) {
        const auto part = static_cast<std::uint32_t>(std::min<std::uint64_t>(length, UINT32_MAX));
        pulses.push_back({part, 1, true});
        length -= part;
    }
}

void addDataBits(std::vector<TapePulse>& pulses, std::span<const std::uint8_t> data,
                 std::uint32_t zeroPulse, std::uint32_t onePulse, unsigned lastBits) {
    for (std::size_t i = 0; i < data.size(); ++i) {
        const unsigned bits = i + 1 == data.size() ? lastBits : 8;
        for (unsigned bit = 0; bit < bits; ++bit) {
            const bool one = (data[i] << bit & 0x80) != 0;
            addPulses(pulses, one ? onePulse : zeroPulse, 2);
        }
    }
}

unsigned baudOf(std::uint32_t leaderPulse) {
    // A one-bit lasts two leader pulses and a zero-bit one: 1.5 on average. Given to
    // the nearest 10 baud, as 583 and 1167 T-states are rounded figures.
    if (leaderPulse == 0) return 0;
    const std::uint64_t bitTime = leaderPulse * 3ull;  // twice a mean bit
    const std::uint64_t tens = (2ull * TAPE_CLOCK_HZ + bitTime * 5) / (bitTime * 10);
    return static_cast<unsigned>(tens * 10);
}

std::vector<TapeRecord> decodeRecords(const std::vector<TapePulse>& pulses) {
    PulseList signal(pulses);
    return decodeRecords(signal);
}

std::vector<TapeRecord> decodeRecords(PulseSource& signal) {
    std::vector<TapeRecord> records;
    PulseReader reader(signal);
    std::uint64_t leaderPulse = 0;
    while (findLeader(reader, leaderPulse)) {
        TapeRecord record;
        record.leaderPulse = static_cast<std::uint32_t>(leaderPulse);
        const std::optional<bool> syncBit = readBit(reader, leaderPulse);
        if (!syncBit || *syncBit || !readByte(reader, leaderPulse, record.sync)) continue;
        if (record.sync == HEADER_SYNC) {
            readSegments(reader, record, 1);
        } else if (record.sync == DATA_SYNC) {
            const bool afterHeader = !records.empty() && records.back().sync == HEADER_SYNC;
            readSegments(reader, record, afterHeader ? announcedSegments(records.back()) : 0);
        } else {
            continue;
        }
        records.push_back(std::move(record));
    }
    return records;
}
