// The records of a recorded tape with their places in it, and the stretches between
// them: silence and hiss ("no signal"), or a tone that gave no record, the start of a
// record too damaged to read ("unreadable signal"). Places are in T-states from the
// start of the recording. Nothing here does I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tape/tape_pulses.hpp"

// The fewest pulses of one length (within a quarter of their mean) that make a tone
// worth telling: more than a record's trailer holds.
inline constexpr std::uint64_t TONE_LEAST_PULSES = 128;

// A stretch of a recording that holds no record.
struct HeardStretch {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    // Whether it holds a tone: then `from` and `to` are those of its tones.
    bool signal = false;
};

// The records of a signal as RecordDecoder reads them, each with its place.
class HeardRecords final : public RecordSource {
  public:
    explicit HeardRecords(PulseSource& signal);
    bool next(TapeRecord& record) override;
    // The place of the record given last: from its leader's first pulse to the end of
    // its last segment.
    std::uint64_t start() const { return start_; }
    std::uint64_t end() const { return end_; }
    // The pulses of its leader as heard (as many as make a leader when it was not heard whole).
    std::uint64_t leaderPulses() const { return leaderPulses_; }
    // The stretch before the record given last; once next() is false, the one after
    // the last record (the whole signal for none).
    const HeardStretch& stretch() const { return stretch_; }
    // Every stretch so far, in order: one before each record, and the last.
    const std::vector<HeardStretch>& stretches() const { return stretches_; }

  private:
    struct Tone {
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        std::uint64_t pulse = 0;  // the mean length
    };
    // The signal passed to the decoder, its tones noted on the way.
    class Logged final : public PulseSource {
      public:
        explicit Logged(PulseSource& signal) : signal_(signal) {}
        bool next(TapePulse& run) override;
        void rewind() override;
        std::uint64_t clock() const { return clock_; }
        // The end of the last pulse given (the clock, less a silence given last).
        std::uint64_t signalEnd() const { return signalEnd_; }
        std::vector<Tone> tones;  // those ended, in order

      private:
        void closeTone();

        PulseSource& signal_;
        std::uint64_t clock_ = 0;
        std::uint64_t signalEnd_ = 0;
        Tone tone_;
        std::uint64_t toneSum_ = 0;
        std::uint64_t tonePulses_ = 0;
    };

    // Finds the leader of `record`, which ends at `end`: its start and its pulses.
    void findLeader(const TapeRecord& record, std::uint64_t end);
    // The stretch from the end of the last record to `to`, then forgets its tones.
    HeardStretch stretchTo(std::uint64_t to, std::uint64_t keepFrom);

    Logged logged_;
    RecordDecoder decoder_;
    std::uint64_t start_ = 0;
    std::uint64_t end_ = 0;
    std::uint64_t leaderPulses_ = 0;
    HeardStretch stretch_;
    std::vector<HeardStretch> stretches_;
    bool ended_ = false;
};

// A part of a recording as it goes into a .cdt: a record read, or sound kept as it
// was heard (a tone that gave no record, a record cut short).
struct HeardPart {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::optional<TapeRecord> record;
    std::uint64_t leaderPulses = 0;  // of the record
};

// The parts of `signal`, read from its start, in order; its length in `length`.
std::vector<HeardPart> heardParts(PulseSource& signal, std::uint64_t& length);

// The .cdt of the parts of a signal of `length` T-states: each record a block 0x11
// at the speed it was heard, its leader of the pulses heard, its bytes and CRCs as
// read, then its trailer; the sound of each other part a block 0x15 of a sample
// every `tstatesPerSample`, read again from `signal` (rewound first); the time
// between parts as pauses.
std::vector<std::uint8_t> cdtOfParts(std::span<const HeardPart> parts, std::uint64_t length,
                                     PulseSource& signal, std::uint16_t tstatesPerSample);
