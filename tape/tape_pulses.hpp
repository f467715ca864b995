// The signal of a tape as pulses (half-periods, timed in T-states of the 3.5 MHz
// clock that the .cdt container counts in), and the decoder that reads CPC records
// back from them the way the firmware does: the speed is learned from each record's
// leader, each bit is told from the learned length, each segment's CRC is checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tape/tape_records.hpp"

inline constexpr std::uint32_t TAPE_CLOCK_HZ = 3500000;
inline constexpr std::uint32_t TSTATES_PER_MS = TAPE_CLOCK_HZ / 1000;
// The fewest pulses of one length that make a leader.
inline constexpr std::uint64_t TAPE_MIN_LEADER_PULSES = 256;

// `count` pulses of `length` T-states each, or one silence of `length` T-states.
struct TapePulse {
    std::uint32_t length = 0;
    std::uint64_t count = 1;
    bool silence = false;
};

// Data bits: two pulses a bit, most significant bit first, of `zeroPulse` or
// `onePulse` T-states (both more than 0), every bit of each byte.
struct DataBits {
    std::span<const std::uint8_t> bytes;
    std::uint32_t zeroPulse = 0;
    std::uint32_t onePulse = 0;
};

// A part of a signal: a run, or (`bits` not empty) data bits, whose runs may join
// the runs around them.
struct SignalPart {
    TapePulse run;
    DataBits bits;
};

// A signal read run by run from its start, as often as needed. A run follows one of
// another length, or a silence.
class PulseSource {
  public:
    virtual ~PulseSource() = default;
    // The next run in `run`; false after the last.
    virtual bool next(TapePulse& run) = 0;
    // The next part in `part`, for a reader that takes no more than its pulses from
    // the runs: the same pulses as next() gives, in runs that need not be the longest
    // and in data bits where the source holds them as bytes. Runs alone by default.
    virtual bool nextPart(SignalPart& part) {
        part.bits = {};
        return next(part.run);
    }
    // Reads again from the first run.
    virtual void rewind() = 0;
};

// The runs of a list, as addPulses and addSilence make them.
class PulseList final : public PulseSource {
  public:
    explicit PulseList(const std::vector<TapePulse>& pulses) : pulses_(pulses) {}
    bool next(TapePulse& run) override;
    void rewind() override { at_ = 0; }

  private:
    const std::vector<TapePulse>& pulses_;
    std::size_t at_ = 0;
};

// Appends `count` pulses of `length` T-states, joined to the last run when it has
// the same length; pulses of length 0 are no signal and add nothing.
void addPulses(std::vector<TapePulse>& pulses, std::uint32_t length, std::uint64_t count);

// Appends a silence of `length` T-states (nothing for 0).
void addSilence(std::vector<TapePulse>& pulses, std::uint64_t length);

// Appends two pulses a bit, most significant bit first, of `zeroPulse` or
// `onePulse` T-states; of the last byte only its first `lastBits` bits (1 to 8).
void addDataBits(std::vector<TapePulse>& pulses, std::span<const std::uint8_t> data,
                 std::uint32_t zeroPulse, std::uint32_t onePulse, unsigned lastBits);

struct DecodedSegment {
    TapeSegment bytes{};
    bool crcHolds = false;
    std::uint16_t crc = 0;  // as read after the bytes
};

// Whether the CRC `stored` holds for the segment `bytes`, once checked (`known`).
struct SegmentCheck {
    TapeSegment bytes{};
    TapeCrcBytes stored{};
    bool holds = false;
    bool known = false;
};

// A record as read from the signal.
struct TapeRecord {
    std::uint8_t sync = 0;  // HEADER_SYNC or DATA_SYNC
    std::vector<DecodedSegment> segments;
    // The signal ended before the segments the record should hold (for a data
    // record: those its block header announced) were read whole.
    bool cut = false;
    std::uint32_t leaderPulse = 0;  // the learned one-bit pulse, in T-states
};

// The speed in baud, to the nearest 10, of a recording whose one-bit pulse is
// `leaderPulse` T-states, taking as many zeros as ones: 2000 for 1167, 1000 for 2333.
unsigned baudOf(std::uint32_t leaderPulse);

// Records read one at a time, in the order of the tape.
class RecordSource {
  public:
    virtual ~RecordSource() = default;
    // The next record in `record`; false after the last.
    virtual bool next(TapeRecord& record) = 0;
};

// A reader of single pulses from the parts of a signal; a silence, and the end, read
// as length 0. Within data bits, the run is that of the equal bits ahead (at most
// a few bytes of them).
class PulseReader {
  public:
    explicit PulseReader(PulseSource& signal) : signal_(signal) { fetch(); }

    bool atEnd() const { return atEnd_; }
    const TapePulse& run() {
        settle();
        return run_;
    }
    std::uint64_t left() {
        settle();
        return run_.count - used_;
    }
    // Passes over `count` pulses, at most left().
    void skip(std::uint64_t count);
    std::uint64_t next();
    // Takes the next bits whole into `bytes`, 8 a byte, as far as they are data bits
    // that a decoder of leader pulse `leaderPulse` reads as sent (as readBit tells each
    // of them), from a bit's first pulse, or bytes of equal bits that a run of pulses
    // holds whole; the bytes taken, 0 when none can be.
    std::size_t wholeBytes(std::uint64_t leaderPulse, std::span<std::uint8_t> bytes);

  private:
    // wholeBytes on a run of pulses that are no data bits: 16 pulses a byte.
    std::size_t runBytes(std::uint64_t leaderPulse, std::span<std::uint8_t> bytes);
    void fetch();
    // The run of equal bits at bitAt_ of bits_.
    void bitsRun();
    // Finds the run that wholeBytes left to be found (of count 0) when one is wanted.
    void settle() {
        if (run_.count == 0 && !bits_.bytes.empty()) bitsRun();
    }

    PulseSource& signal_;
    TapePulse run_;
    std::uint64_t used_ = 0;
    bool atEnd_ = false;
    DataBits bits_;          // the data bits being read, if any
    std::size_t bitAt_ = 0;  // the first bit of run_ within them
};

// The CPC records of a signal, read one at a time. A leader is a run of at least 256
// pulses within a quarter of their mean; the first pulse shorter than three quarters
// of that mean starts the sync bit. A bit is two pulses: a zero when their mean is
// shorter than three quarters of the leader pulse, a one otherwise; a silence or a
// pulse longer than one and a half leader pulses ends the record. A header record
// holds one segment; a data record as many as the header record just before it
// announces (1 to 8), or, after none, as many as are read whole. Records with other
// sync bytes are passed over.
class RecordDecoder final : public RecordSource {
  public:
    // `dataSegments`: as dataSegments() gives it for the record read before `signal`.
    explicit RecordDecoder(PulseSource& signal, std::size_t dataSegments = 0)
        : reader_(signal), dataSegments_(dataSegments) {}
    // The next record in `record`; false at the end of the signal.
    bool next(TapeRecord& record) override;
    // The segments that a data record read next holds: those announced by the header
    // record read last, 0 (as many as are read whole) after any other.
    std::size_t dataSegments() const { return dataSegments_; }

  private:
    PulseReader reader_;
    std::size_t dataSegments_;
    SegmentCheck lastCheck_;  // of the last segment read
};

// The dataSegments that follow `record`.
std::size_t segmentsAfter(const TapeRecord& record);

// The record that RecordDecoder reads from the data bits of `bytes` sent at a leader's
// own speed right after its sync bit, each bit two pulses of the zero-bit or the
// one-bit length, and followed by a silence: read straight from the bytes, CRCs
// included. False when the first byte is no sync byte. `consumed`: the bytes read,
// after which the decoder would look for the next leader.
bool recordOfBytes(std::span<const std::uint8_t> bytes, std::size_t dataSegments,
                   std::uint32_t leaderPulse, TapeRecord& record, std::size_t& consumed);

// Every record of the signal, as RecordDecoder reads them.
std::vector<TapeRecord> decodeRecords(PulseSource& signal);
std::vector<TapeRecord> decodeRecords(const std::vector<TapePulse>& pulses);
