// The .cdt container of a CPC tape (the TZX format): a signature, then blocks, each
// an ID byte and its fields, little-endian.
//
// Blocks 0x10 (standard speed data), 0x11 (turbo speed data), 0x12 (pure tone),
// 0x13 (pulse sequence), 0x14 (pure data) and 0x20 (pause) become pulses; 0x30
// (text) and 0x32 (archive information) are read and give none; every other block
// is passed over by its layout, an unknown ID by the length that starts its body.
// What is written is block 0x11, one a record. Nothing here does I/O; nothing reads
// outside the buffer it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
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
// The pauses written after a header record and after a data record, in ms.
inline constexpr std::uint16_t HEADER_PAUSE_MS = 20;
inline constexpr std::uint16_t DATA_PAUSE_MS = 1000;

// A block of a container: its ID and where it lies, ID byte included.
struct CdtBlock {
    std::uint8_t id = 0;
    std::size_t offset = 0;
    std::size_t size = 0;
};

// Reads the blocks of `tape`. False, with what was found in `reason`, when it is no
// .cdt: shorter than its signature, another signature, a major version other than
// 1, or a block cut short (its ID, number, offset and the bytes it announces).
bool parseCdt(std::span<const std::uint8_t> tape, std::vector<CdtBlock>& blocks,
              std::string& reason);

// The rest of a block once the pulses before its data bits are made: the data
// bits, of the last byte only its first `lastBits`, then a pause in T-states.
struct BlockTail {
    std::span<const std::uint8_t> data;
    std::uint32_t zeroPulse = 0;
    std::uint32_t onePulse = 0;
    unsigned lastBits = 8;
    std::uint64_t pause = 0;
};

// The signal of `blocks` of `tape` (as parseCdt gave them), pauses as silences; a
// pause of 0 ms is none. It is made as it is read, a byte of data at a time, so that
// a tape of any contents costs the memory of a few runs. Both `tape` and `blocks`
// must outlive it.
class CdtSignal final : public PulseSource {
  public:
    CdtSignal(std::span<const std::uint8_t> tape, const std::vector<CdtBlock>& blocks)
        : tape_(tape), blocks_(blocks) {}
    bool next(TapePulse& run) override;
    void rewind() override;

  private:
    // Makes the runs of the next part of the signal; false at its end.
    bool makeMore();

    std::span<const std::uint8_t> tape_;
    const std::vector<CdtBlock>& blocks_;
    std::vector<TapePulse> made_;
    std::size_t given_ = 0;
    std::size_t block_ = 0;
    BlockTail tail_;  // what is left of the block being made
};

// The whole signal of CdtSignal as a list.
std::vector<TapePulse> cdtPulses(std::span<const std::uint8_t> tape,
                                 const std::vector<CdtBlock>& blocks);

// The signature of a new container, version 1.20, without blocks.
std::vector<std::uint8_t> newCdt();

// Appends to `tape` a block 0x11 holding one record: `record` (as recordBytes
// gives it) at `speed`, 4096 pilot pulses of a one-bit, both sync pulses of a
// zero-bit, all 8 bits of the last byte used, then `pauseMs` of pause.
void appendRecordBlock(std::vector<std::uint8_t>& tape, std::span<const std::uint8_t> record,
                       TapeSpeed speed, std::uint16_t pauseMs);

// Appends to `tape` a block 0x20: a pause of `pauseMs`.
void appendPauseBlock(std::vector<std::uint8_t>& tape, std::uint16_t pauseMs);
