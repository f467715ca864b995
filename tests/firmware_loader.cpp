#include "firmware_loader.hpp"

#include <algorithm>
#include <optional>

#include "tape_fixtures.hpp"

namespace {

constexpr std::uint64_t LEADER_PULSES = 256;
constexpr std::uint64_t TRAILER_BITS = 32;

// The tape as it passes the head: pulse by pulse, with the time it has played.
class Head {
  public:
    explicit Head(const std::vector<TapePulse>& runs) : runs_(runs) {}

    std::uint64_t clock() const { return clock_; }
    bool atEnd() const { return at_ == runs_.size(); }

    // The length of the next pulse, 0 for a silence or the end; `take` moves past it
    // (a silence whole).
    std::uint64_t pulse(bool take = true) {
        if (atEnd()) return 0;
        const TapePulse& run = runs_[at_];
        const std::uint64_t length = run.silence ? 0 : run.length;
        if (!take) return length;
        const std::uint64_t taken = run.silence ? run.count - used_ : 1;
        clock_ += run.length * taken;
        used_ += taken;
        if (used_ == run.count) {
            ++at_;
            used_ = 0;
        }
        return length;
    }

    // Lets every pulse that starts before `time` go by unheard.
    void passUntil(std::uint64_t time) {
        while (!atEnd() && clock_ < time) {
            const TapePulse& run = runs_[at_];
            const std::uint64_t count =
                std::min(run.count - used_, (time - clock_ + run.length - 1) / run.length);
            clock_ += run.length * count;
            used_ += count;
            if (used_ == run.count) {
                ++at_;
                used_ = 0;
            }
        }
    }

  private:
    const std::vector<TapePulse>& runs_;
    std::size_t at_ = 0;
    std::uint64_t used_ = 0;
    std::uint64_t clock_ = 0;
};

// Moves to the first pulse of a sync bit; the mean leader pulse, or none at the end.
std::optional<std::uint64_t> findLeader(Head& head) {
    std::uint64_t sum = 0;
    std::uint64_t count = 0;
    while (!head.atEnd()) {
        const std::uint64_t length = head.pulse(false);
        const std::uint64_t mean = count == 0 ? 0 : sum / count;
        const bool near =
            length > 0 &&
            (count == 0 || (length > mean ? length - mean : mean - length) * 4 <= mean);
        if (!near) {
            if (length > 0 && count >= LEADER_PULSES && length * 4 < mean * 3) return mean;
            sum = count = 0;
            if (length == 0) head.pulse();
            continue;
        }
        head.pulse();
        sum += length;
        ++count;
    }
    return std::nullopt;
}

// A bit: two pulses, a zero when they are shorter than three quarters of a leader pulse.
std::optional<bool> readBit(Head& head, std::uint64_t leader) {
    const std::uint64_t first = head.pulse();
    const std::uint64_t second = head.pulse();
    if (first == 0 || second == 0 || first * 2 > leader * 3 || second * 2 > leader * 3) {
        return std::nullopt;
    }
    return (first + second) * 2 >= leader * 3;
}

std::optional<std::uint8_t> readByte(Head& head, std::uint64_t leader) {
    unsigned value = 0;
    for (int i = 0; i < 8; ++i) {
        const std::optional<bool> bit = readBit(head, leader);
        if (!bit) return std::nullopt;
        value = value << 1 | (*bit ? 1u : 0u);
    }
    return static_cast<std::uint8_t>(value);
}

// The next record of sync byte `sync`; none at the end. A record of another sync byte
// is passed over when `passOver`, else it ends the search.
std::optional<TapeRecord> readRecord(Head& head, std::uint8_t sync, std::size_t segments,
                                     bool passOver) {
    while (const std::optional<std::uint64_t> leader = findLeader(head)) {
        const std::optional<bool> syncBit = readBit(head, *leader);
        const int syncByte = syncBit && !*syncBit ? readByte(head, *leader).value_or(-1) : -1;
        if (syncByte != sync && passOver) continue;
        if (syncByte != sync) return std::nullopt;
        TapeRecord record;
        record.sync = sync;
        record.leaderPulse = static_cast<std::uint32_t>(*leader);
        while (record.segments.size() < segments) {
            TapeBytes bytes;
            while (bytes.size() < 258) {
                const std::optional<std::uint8_t> byte = readByte(head, *leader);
                if (!byte) break;
                bytes.push_back(*byte);
            }
            if (bytes.size() < 258) {
                record.cut = true;
                break;
            }
            DecodedSegment& segment = record.segments.emplace_back();
            std::copy(bytes.begin(), bytes.begin() + 256, segment.bytes.begin());
            const TapeBytes content(bytes.begin(), bytes.begin() + 256);
            segment.crcHolds = referenceCrc(content) == (bytes[256] << 8 | bytes[257]);
        }
        return record;
    }
    return std::nullopt;
}

// The segments of the data record that `header` announces.
std::size_t announced(const TapeRecord& header) {
    if (header.segments.empty()) return 1;
    const auto length =
        static_cast<std::size_t>(header.segments[0].bytes[19] | header.segments[0].bytes[20] << 8);
    return std::clamp<std::size_t>((length + 255) / 256, 1, 8);
}

}  // namespace

std::vector<TapeRecord> firmwareRecords(const std::vector<TapePulse>& signal) {
    std::vector<TapeRecord> records;
    Head head(signal);
    std::uint64_t listen = FIRMWARE_WAIT;  // after the key press
    while (true) {
        head.passUntil(listen);
        std::optional<TapeRecord> header = readRecord(head, TAPE_HEADER_SYNC, 1, true);
        if (!header) return records;
        records.push_back(*header);
        // The data record comes while the motor runs on, or the block is lost.
        std::optional<TapeRecord> data =
            readRecord(head, TAPE_DATA_SYNC, announced(*header), false);
        if (data) records.push_back(*data);
        // The motor stops after the record's trailer and starts again for the next block.
        const std::uint64_t trailer = data ? TRAILER_BITS * 2 * data->leaderPulse : 0;
        listen = head.clock() + trailer + FIRMWARE_WAIT;
    }
}

std::vector<TapeEntry> firmwareFiles(const std::vector<TapePulse>& signal) {
    return gatherFiles(firmwareRecords(signal));
}
