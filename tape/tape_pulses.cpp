#include "tape/tape_pulses.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <optional>

namespace {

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
            if (!run.silence && count >= TAPE_MIN_LEADER_PULSES &&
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
    if (reader.wholeBytes(leaderPulse, {&byte, 1}) == 1) return true;
    unsigned value = 0;
    for (unsigned bits = 0; bits < 8;) {
        // The bits whose two pulses lie in one run are read at once, as readBit reads
        // each of them: a pulse too long fails the bit after both pulses are taken.
        const TapePulse& run = reader.run();
        if (!reader.atEnd() && !run.silence && run.length > 0 && reader.left() >= 2) {
            if (run.length > leaderPulse * 3 / 2) {
                reader.skip(2);
                return false;
            }
            const auto taken =
                static_cast<unsigned>(std::min<std::uint64_t>(reader.left() / 2, 8 - bits));
            const bool one = std::uint64_t{run.length} * 4 >= leaderPulse * 3;
            value = value << taken | (one ? (1u << taken) - 1 : 0u);
            bits += taken;
            reader.skip(2ull * taken);
            continue;
        }
        const std::optional<bool> bit = readBit(reader, leaderPulse);
        if (!bit) return false;
        value = value << 1 | (*bit ? 1u : 0u);
        ++bits;
    }
    byte = static_cast<std::uint8_t>(value);
    return true;
}

// Reads up to 258 bytes: a segment and its CRC. The number of bytes read. A segment
// and CRC as the last ones read (as a long tone read as data gives, record after
// record) are checked as they were, in `last`.
std::size_t readSegment(PulseReader& reader, std::uint64_t leaderPulse, DecodedSegment& segment,
                        SegmentCheck& last) {
    TapeCrcBytes crc{};
    for (std::size_t i = 0; i < TAPE_SEGMENT_SIZE + crc.size();) {
        const std::span<std::uint8_t> rest = i < TAPE_SEGMENT_SIZE
                                                 ? std::span(segment.bytes).subspan(i)
                                                 : std::span(crc).subspan(i - TAPE_SEGMENT_SIZE);
        // As many bytes at once as the reader takes whole, else one.
        const std::size_t taken = reader.wholeBytes(leaderPulse, rest);
        if (taken == 0 && !readByte(reader, leaderPulse, rest[0])) return i;
        i += std::max<std::size_t>(taken, 1);
    }
    segment.crc = static_cast<std::uint16_t>(crc[0] << 8 | crc[1]);
    if (!last.known || last.bytes != segment.bytes || last.stored != crc) {
        last = {segment.bytes, crc, tapeCrcHolds(segment.bytes, crc), true};
    }
    segment.crcHolds = last.holds;
    return TAPE_SEGMENT_SIZE + crc.size();
}

constexpr std::size_t SEGMENT_WITH_CRC = TAPE_SEGMENT_SIZE + TAPE_CRC_SIZE;

// Whether a record whose segment read stopped after `read` bytes of its next segment
// is cut short; `expected` 0 means as many segments as are there.
bool cutAt(std::size_t expected, std::size_t segments, std::size_t read) {
    // With no count to go by, the trailer alone may follow the last segment.
    return expected != 0 || segments == 0 || read > TAPE_TRAILER_BYTES;
}

// Reads the segments of a record; `expected` 0 means as many as are there.
void readSegments(PulseReader& reader, TapeRecord& record, std::size_t expected,
                  SegmentCheck& last) {
    const std::size_t wanted = expected == 0 ? TAPE_MAX_SEGMENTS : expected;
    while (record.segments.size() < wanted) {
        DecodedSegment segment;
        const std::size_t read = readSegment(reader, record.leaderPulse, segment, last);
        if (read < SEGMENT_WITH_CRC) {
            record.cut = cutAt(expected, record.segments.size(), read);
            return;
        }
        record.segments.push_back(segment);
    }
}

// The segments a record of `sync` holds.
std::size_t expectedSegments(std::uint8_t sync, std::size_t dataSegments) {
    return sync == TAPE_HEADER_SYNC ? 1 : dataSegments;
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
    // The runs of equal bits of each byte value, most significant first.
    struct ByteRuns {
        std::array<std::uint8_t, 8> bits{};
        std::uint8_t count = 0;
    };
    static constexpr std::array<ByteRuns, 256> RUNS = [] {
        std::array<ByteRuns, 256> table{};
        for (unsigned value = 0; value < 256; ++value) {
            for (unsigned bit = 0; bit < 8; ++bit) {
                ByteRuns& runs = table[value];
                const bool same =
                    bit > 0 && ((value >> (7 - bit)) & 1) == ((value >> (8 - bit)) & 1);
                if (!same) ++runs.count;
                ++runs.bits[runs.count - 1];
            }
        }
        return table;
    }();
    // Runs of two lengths that are pulses, one after the other, never join.
    const bool distinct = zeroPulse != onePulse && zeroPulse > 0 && onePulse > 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
        const unsigned value = data[i];
        if (i + 1 == data.size() && lastBits < 8) {
            for (unsigned bit = 0; bit < lastBits; ++bit) {
                addPulses(pulses, (value << bit & 0x80) != 0 ? onePulse : zeroPulse, 2);
            }
            break;
        }
        // The first run may join the last one; each other follows a run of the other
        // length.
        bool one = (value & 0x80) != 0;
        const ByteRuns& runs = RUNS[value];
        addPulses(pulses, one ? onePulse : zeroPulse, 2ull * runs.bits[0]);
        for (unsigned run = 1; run < runs.count; ++run) {
            one = !one;
            const std::uint32_t length = one ? onePulse : zeroPulse;
            if (!distinct) {
                addPulses(pulses, length, 2ull * runs.bits[run]);
            } else {
                pulses.push_back({length, 2ull * runs.bits[run], false});
            }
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

void PulseReader::skip(std::uint64_t count) {
    settle();
    used_ += count;
    if (used_ < run_.count) return;
    if (!bits_.bytes.empty()) {
        bitAt_ += run_.count / 2;
        if (bitAt_ < bits_.bytes.size() * 8) {
            bitsRun();
            return;
        }
    }
    fetch();
}

std::uint64_t PulseReader::next() {
    if (atEnd()) return 0;
    const std::uint64_t length = run().silence ? 0 : run().length;
    skip(1);
    return length;
}

std::size_t PulseReader::runBytes(std::uint64_t leaderPulse, std::span<std::uint8_t> bytes) {
    // Sixteen pulses of one length are a byte of eight equal bits, as readBit tells
    // each of them: the bytes that the run holds whole are counted at once.
    if (atEnd_ || run_.silence || run_.length == 0 || run_.length > leaderPulse * 3 / 2) return 0;
    const auto taken =
        static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), (run_.count - used_) / 16));
    if (taken == 0) return 0;
    const bool one = std::uint64_t{run_.length} * 4 >= leaderPulse * 3;
    std::fill_n(bytes.begin(), taken, one ? std::uint8_t{0xFF} : std::uint8_t{0x00});
    skip(16 * std::uint64_t{taken});
    return taken;
}

std::size_t PulseReader::wholeBytes(std::uint64_t leaderPulse, std::span<std::uint8_t> bytes) {
    if (bits_.bytes.empty()) return runBytes(leaderPulse, bytes);
    if (used_ != 0) return 0;
    // A zero-bit's pulses are short of three quarters of the leader pulse, a one-bit's
    // not, and neither is longer than one and a half.
    const std::uint64_t longest = leaderPulse * 3 / 2;
    const std::uint64_t zero = bits_.zeroPulse;
    const std::uint64_t one = bits_.onePulse;
    if (zero * 4 >= leaderPulse * 3 || one * 4 < leaderPulse * 3 || one > longest) {
        return 0;
    }
    const std::size_t at = bitAt_ / 8;
    const unsigned shift = bitAt_ % 8;
    const std::size_t taken = std::min(bytes.size(), (bits_.bytes.size() * 8 - bitAt_) / 8);
    if (taken == 0) return 0;
    if (shift == 0) {
        std::copy_n(bits_.bytes.begin() + static_cast<std::ptrdiff_t>(at), taken, bytes.begin());
    } else {
        // Each byte taken lies across two of the block's: there is one after the last.
        for (std::size_t i = 0; i < taken; ++i) {
            const unsigned pair = unsigned{bits_.bytes[at + i]} << 8 | bits_.bytes[at + i + 1];
            bytes[i] = static_cast<std::uint8_t>(pair >> (8 - shift));
        }
    }
    bitAt_ += 8 * taken;
    if (bitAt_ < bits_.bytes.size() * 8) {
        run_.count = 0;  // found when wanted: bytes taken whole want none
    } else {
        fetch();
    }
    return taken;
}

void PulseReader::bitsRun() {
    // The next 25 to 32 bits, the first at the top; runs of a few bytes at most, so
    // that a part taken of a run costs no more than a whole one.
    const std::size_t at = bitAt_ / 8;
    const unsigned shift = bitAt_ % 8;
    std::uint32_t window = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        window = window << 8 | (i < bits_.bytes.size() ? bits_.bytes[i] : 0u);
    }
    window <<= shift;
    const bool one = (window >> 31) != 0;
    const auto same =
        static_cast<std::size_t>(one ? std::countl_one(window) : std::countl_zero(window));
    const std::size_t bits =
        std::min({same, std::size_t{32} - shift, bits_.bytes.size() * 8 - bitAt_});
    run_ = {one ? bits_.onePulse : bits_.zeroPulse, 2ull * bits, false};
    used_ = 0;
}

void PulseReader::fetch() {
    used_ = 0;
    bits_ = {};
    bitAt_ = 0;
    SignalPart part;
    do {
        atEnd_ = !signal_.nextPart(part);
    } while (!atEnd_ && part.bits.bytes.empty() && part.run.count == 0);
    if (atEnd_) return;
    if (part.bits.bytes.empty()) {
        run_ = part.run;
        return;
    }
    bits_ = part.bits;
    bitsRun();
}

std::size_t segmentsAfter(const TapeRecord& record) {
    if (record.sync != TAPE_HEADER_SYNC || record.segments.empty() ||
        !record.segments[0].crcHolds) {
        return 0;
    }
    const std::size_t length = decodeBlockHeader(record.segments[0].bytes).dataLength;
    return std::clamp<std::size_t>((length + TAPE_SEGMENT_SIZE - 1) / TAPE_SEGMENT_SIZE, 1,
                                   TAPE_MAX_SEGMENTS);
}

bool RecordDecoder::next(TapeRecord& record) {
    std::uint64_t leaderPulse = 0;
    while (findLeader(reader_, leaderPulse)) {
        record = {};
        record.leaderPulse = static_cast<std::uint32_t>(leaderPulse);
        const std::optional<bool> syncBit = readBit(reader_, leaderPulse);
        if (!syncBit || *syncBit || !readByte(reader_, leaderPulse, record.sync)) continue;
        if (record.sync != TAPE_HEADER_SYNC && record.sync != TAPE_DATA_SYNC) continue;
        readSegments(reader_, record, expectedSegments(record.sync, dataSegments_), lastCheck_);
        dataSegments_ = segmentsAfter(record);
        return true;
    }
    return false;
}

bool recordOfBytes(std::span<const std::uint8_t> bytes, std::size_t dataSegments,
                   std::uint32_t leaderPulse, TapeRecord& record, std::size_t& consumed) {
    consumed = std::min<std::size_t>(bytes.size(), 1);
    if (bytes.empty() || (bytes[0] != TAPE_HEADER_SYNC && bytes[0] != TAPE_DATA_SYNC)) return false;
    record = {};
    record.sync = bytes[0];
    record.leaderPulse = leaderPulse;
    const std::size_t expected = expectedSegments(record.sync, dataSegments);
    const std::size_t wanted = expected == 0 ? TAPE_MAX_SEGMENTS : expected;
    while (record.segments.size() < wanted) {
        const std::size_t read = std::min(SEGMENT_WITH_CRC, bytes.size() - consumed);
        if (read < SEGMENT_WITH_CRC) {
            record.cut = cutAt(expected, record.segments.size(), read);
            consumed += read;
            break;
        }
        DecodedSegment& segment = record.segments.emplace_back();
        const auto at = bytes.begin() + static_cast<std::ptrdiff_t>(consumed);
        std::copy(at, at + TAPE_SEGMENT_SIZE, segment.bytes.begin());
        const std::span<const std::uint8_t> stored =
            bytes.subspan(consumed + TAPE_SEGMENT_SIZE, TAPE_CRC_SIZE);
        segment.crc = static_cast<std::uint16_t>(stored[0] << 8 | stored[1]);
        segment.crcHolds = tapeCrcHolds(segment.bytes, stored);
        consumed += SEGMENT_WITH_CRC;
    }
    return true;
}

std::vector<TapeRecord> decodeRecords(const std::vector<TapePulse>& pulses) {
    PulseList signal(pulses);
    return decodeRecords(signal);
}

std::vector<TapeRecord> decodeRecords(PulseSource& signal) {
    std::vector<TapeRecord> records;
    RecordDecoder decoder(signal);
    for (TapeRecord record; decoder.next(record);) records.push_back(std::move(record));
    return records;
}
