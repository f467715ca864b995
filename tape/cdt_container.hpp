// The .cdt container of a CPC tape (the TZX format): a signature, then blocks, each
// an ID byte and its fields, little-endian.
//
// Blocks 0x10 (standard speed data), 0x11 (turbo speed data), 0x12 (pure tone),
// 0x13 (pulse sequence), 0x14 (pure data) and 0x20 (pause) become pulses; 0x30
// (text) and 0x32 (archive information) are read and give none; every other block
// is passed over by its layout, an unknown ID by the length that starts its body.
// What is written is block 0x11, one a record, and block 0x20 for the gaps the
// cassette motor needs. Nothing here does I/O; nothing reads outside the buffer it is
// given, and nothing kept grows with the number of blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tape/tape_pulses.hpp"

// The two speeds of the firmware (SPEED WRITE 0 and 1).
enum class TapeSpeed { Baud1000, Baud2000 };

// The pulse lengths of a speed, in T-states: 583 and 1167 at 2000 baud, 1167 and
// 2333 at 1000 baud.
struct TapeTimings {
    std::uint16_t zeroPulse = 0;
    std::uint16_t onePulse = 0;
};
TapeTimings timingsOf(TapeSpeed speed);

inline constexpr std::uint16_t TAPE_PILOT_PULSES = 4096;
// The pause written after a header record, in ms: its data record follows while the
// motor runs on.
inline constexpr std::uint16_t HEADER_PAUSE_MS = 20;
// The silence that comes before every header record's leader, in ms: the firmware
// starts the motor for each block, and after the key press that starts a load, and
// listens only some 2.56 s later; a 2000-baud leader lasts 1.37 s.
inline constexpr std::uint16_t DATA_PAUSE_MS = 3000;

// A block of a container: its ID and where it lies, ID byte included.
struct CdtBlock {
    std::uint8_t id = 0;
    std::size_t offset = 0;
    std::size_t size = 0;
};

// Why a file is no .cdt: it is shorter than its preamble (`size` bytes), its
// signature is another (`found`, its first 7 bytes as they are), its major version
// is not 1 (`major`.`minor`), or a block is cut short: its `id`, its `block` number
// (from 1), its `offset`, the bytes it announces (`needed`) and those there are.
enum class CdtFaultKind { None, TooShort, Signature, Version, CutShort };
struct CdtFault {
    CdtFaultKind kind = CdtFaultKind::None;
    std::size_t size = 0;
    std::string found;
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
    std::uint8_t id = 0;
    std::size_t block = 0;
    std::size_t offset = 0;
    std::uint64_t needed = 0;
    std::size_t there = 0;
};

// True when `tape` is a .cdt whose every block lies whole within it. False, with
// what was found in `fault`, when it is shorter than its signature, has another
// signature or a major version other than 1, or a block is cut short.
bool checkCdt(std::span<const std::uint8_t> tape, CdtFault& fault);

// The blocks of a tape that checkCdt takes, one after another, from the block at
// `from` (the first block by default) up to the one that ends at `to`.
class CdtBlocks {
  public:
    explicit CdtBlocks(std::span<const std::uint8_t> tape);
    CdtBlocks(std::span<const std::uint8_t> tape, std::size_t from, std::size_t to)
        : tape_(tape), at_(from), to_(to) {}
    // The next block in `block`; false after the last.
    bool next(CdtBlock& block);

  private:
    std::span<const std::uint8_t> tape_;
    std::size_t at_;
    std::size_t to_;
};

// The rest of a block once the pulses before its data bits are made: the data
// bits, of the last byte only its first `lastBits`, then a pause in T-states.
struct BlockTail {
    std::span<const std::uint8_t> data;
    std::uint32_t zeroPulse = 0;
    std::uint32_t onePulse = 0;
    unsigned lastBits = 8;
    std::uint64_t pause = 0;
};

// The signal of the blocks of a tape that checkCdt takes (those that CdtBlocks gives
// from `from` to `to`), pauses as silences; a pause of 0 ms is none. It is made as it
// is read, a byte of data at a time, so that a tape of any contents costs the memory
// of a few runs. `tape` must outlive it.
class CdtSignal final : public PulseSource {
  public:
    explicit CdtSignal(std::span<const std::uint8_t> tape)
        : tape_(tape), blocks_(tape), first_(blocks_) {}
    CdtSignal(std::span<const std::uint8_t> tape, std::size_t from, std::size_t to)
        : tape_(tape), blocks_(tape, from, to), first_(blocks_) {}
    bool next(TapePulse& run) override;
    // The whole bytes of a block's data bits, of pulses longer than 0, come as bytes.
    bool nextPart(SignalPart& part) override;
    void rewind() override;

  private:
    // Makes the runs of the next part of the signal; false at its end.
    bool makeMore();

    std::span<const std::uint8_t> tape_;
    CdtBlocks blocks_;
    CdtBlocks first_;
    std::vector<TapePulse> made_;
    std::size_t given_ = 0;
    BlockTail tail_;  // what is left of the block being made
};

// The whole signal of CdtSignal as a list.
std::vector<TapePulse> cdtPulses(std::span<const std::uint8_t> tape);

// The records of a tape that checkCdt takes, one at a time, as decodeRecords reads
// them from its whole signal. A block whose bits the decoder would read as they are
// sent (a block 0x11 in the firmware's own pulses above all, or 0x10, or a tone, a
// sync bit and pure data, or pure data), met after a silence and followed by one or
// by a pilot it cannot run on into, is read straight from its bytes, CRCs included;
// the other blocks go through the pulse decoder.
class CdtRecords final : public RecordSource {
  public:
    explicit CdtRecords(std::span<const std::uint8_t> tape);
    bool next(TapeRecord& record) override;

  private:
    // Reads the block at `at_` straight from its bytes when it can; false when it
    // must go through the pulse decoder, up to `to_`.
    bool readDirect(TapeRecord& record, bool& found);
    void startDecoder();

    std::span<const std::uint8_t> tape_;
    std::size_t at_;
    // The decoder would read what comes next as after a silence: the signal read so
    // far is none, ends in a silence, or ends in what cannot run on into it.
    bool freshStart_ = true;
    std::size_t dataSegments_ = 0;
    std::optional<CdtSignal> signal_;
    std::optional<RecordDecoder> decoder_;
    std::size_t to_ = 0;        // the end of the blocks the decoder reads
    bool silentAtEnd_ = false;  // whether their signal ends in a silence
};

// How long the signal of a tape that checkCdt takes lasts, in T-states, pauses
// included: the length of CdtSignal, from the blocks' fields.
std::uint64_t playingTime(std::span<const std::uint8_t> tape);

// The silence, in ms, that a tape that checkCdt takes ends with, from the blocks'
// fields: the pauses after its last block that carries a signal (the whole tape for
// none). A block of signal that CdtSignal does not make (a direct or CSW recording,
// generalized data, an unknown ID) counts as ending in none.
std::uint64_t endingSilenceMs(std::span<const std::uint8_t> tape);

// The signature of a new container, version 1.20, without blocks.
std::vector<std::uint8_t> newCdt();

// Appends to `tape` a block 0x11 holding one record: `record` (as recordBytes
// gives it) at `speed`, 4096 pilot pulses of a one-bit, both sync pulses of a
// zero-bit, all 8 bits of the last byte used, then `pauseMs` of pause.
void appendRecordBlock(std::vector<std::uint8_t>& tape, std::span<const std::uint8_t> record,
                       TapeSpeed speed, std::uint16_t pauseMs);

// The same at `timings`, of `pilotPulses` pilot pulses: a record as it was heard.
void appendRecordBlock(std::vector<std::uint8_t>& tape, std::span<const std::uint8_t> record,
                       TapeTimings timings, std::uint16_t pilotPulses, std::uint16_t pauseMs);

// The most bytes of a block 0x15's samples: its length is three bytes.
inline constexpr std::size_t DIRECT_BLOCK_MAX = 0xFFFFFF;

// Appends to `tape` a block 0x15, a direct recording without a pause: a sample a
// bit, most significant first, 1 high, each lasting `tstatesPerSample`; of the last
// byte only its first `lastBits` (1 to 8). `samples` holds at most DIRECT_BLOCK_MAX.
void appendDirectBlock(std::vector<std::uint8_t>& tape, std::uint16_t tstatesPerSample,
                       std::span<const std::uint8_t> samples, unsigned lastBits);

// Appends to `tape` a block 0x20: a pause of `pauseMs`.
void appendPauseBlock(std::vector<std::uint8_t>& tape, std::uint16_t pauseMs);

// The longest text a block 0x30 holds: its length is one byte.
inline constexpr std::size_t TEXT_BLOCK_MAX = 255;

// Appends to `tape` a block 0x30, the text description that players show: `text`,
// at most TEXT_BLOCK_MAX bytes.
void appendTextBlock(std::vector<std::uint8_t>& tape, std::string_view text);
